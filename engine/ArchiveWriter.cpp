#include "engine/ArchiveWriter.h"

namespace {

constexpr size_t kBufferSize = size_t{1} << 20;  // gathered bytes go out in pieces of this size
constexpr int64_t kDirectWrite = 64 * 1024;      // pieces this long skip the buffer

}  // namespace

TArchiveWriter::TArchiveWriter(TStream& Output) : FOutput(Output), FPosition(Output.Position()) {}

void TArchiveWriter::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return;
  if (Count >= kDirectWrite) {
    Flush();
    FOutput.WriteBuffer(Buffer, Count);
  } else {
    if (FBuffer.size() + static_cast<size_t>(Count) > kBufferSize) Flush();
    const auto* Bytes = static_cast<const uint8_t*>(Buffer);
    FBuffer.insert(FBuffer.end(), Bytes, Bytes + Count);
  }
  FPosition += Count;
}

void TArchiveWriter::Flush() {
  if (FBuffer.empty()) return;
  struct TEmpty {  // a failed write keeps nothing for a second try
    std::vector<uint8_t>& Buffer;
    ~TEmpty() { Buffer.clear(); }
  } Empty{FBuffer};
  FOutput.WriteBuffer(FBuffer.data(), static_cast<int64_t>(FBuffer.size()));
}
