#include "app/Application.h"

std::string ErrorBoxText(const std::string& Message) {
  // Compared as unsigned bytes: in the single-byte code order every letter
  // and digit, and every byte from 0x80 up, sorts after the full stop.
  if (!Message.empty() && static_cast<unsigned char>(Message.back()) > '.') return Message + '.';
  return Message;
}
