#pragma once
// Why an entry was left out: the stable codes that reports give (TEntryReport's
// Reason, the JSON report's "reason"), one for each rule of the two judges.
// nrv-fix(1) lists every one of them.

// The structural judge's rules, in the order it applies them; the deep judge
// shares them where its rules are the same: name-missing, name-outside,
// name-control, data-outside (the data, as stated or as decoded, runs past the
// image), no-descriptor, descriptor-misplaced and sizes-implausible (the last
// three for entries that cannot be decoded, and no-descriptor also for stored
// data that no agreeing descriptor follows).
namespace EntryReason {
inline constexpr const char* NameMissing = "name-missing";
inline constexpr const char* NameTooLong = "name-too-long";
inline constexpr const char* NameOutside = "name-outside";
inline constexpr const char* NameControl = "name-control";
inline constexpr const char* NoDescriptor = "no-descriptor";
inline constexpr const char* DescriptorMisplaced = "descriptor-misplaced";
inline constexpr const char* DataOutside = "data-outside";
inline constexpr const char* SizesImplausible = "sizes-implausible";
}  // namespace EntryReason

// The deep judge's own rules.
namespace DeepReason {
// The compressed stream is broken: an invalid block, code or distance.
inline constexpr const char* DataCorrupt = "data-corrupt";
// A length differs from the stated one: the compressed stream ends before or
// after the stated compressed size, it decodes to another length than the
// stated one, or a stored entry states two different sizes.
inline constexpr const char* SizeMismatch = "size-mismatch";
// The decoded data's CRC-32 differs from the stated one.
inline constexpr const char* CrcMismatch = "crc-mismatch";
// The bytes right after a deferred entry's compressed stream are no data
// descriptor that agrees with it.
inline constexpr const char* DescriptorMismatch = "descriptor-mismatch";
// An AES-encrypted entry (method 99) without the AES extra field that tells
// how many bytes the encryption adds.
inline constexpr const char* AesExtraMissing = "aes-extra-missing";
// The version needed to extract is above the latest version of the ZIP
// format (6.3): the header is damaged.
inline constexpr const char* VersionUnknown = "version-unknown";
// A compression method that the ZIP format does not define: the header is
// damaged.
inline constexpr const char* MethodUnknown = "method-unknown";
// The header calls the data encrypted, or compressed by a method that cannot
// be decoded here, yet it is stored or deflated data with the stated
// CRC-32 and sizes: the header's flags or method are damaged.
inline constexpr const char* HeaderContradicted = "header-contradicted";
// The password does not open the encrypted entry: its check byte
// (ZipCrypto) or its password verifier (WinZip AES) disagrees. Not damage,
// though a damaged header can look the same.
inline constexpr const char* PasswordWrong = "password-wrong";
// A WinZip AES entry's data disagrees with its authentication code: the
// data or the code is damaged.
inline constexpr const char* AuthenticationFailed = "authentication-failed";
// The archive's central directory, whole at the image's end, gives the
// entry at this place the same CRC-32 and sizes but another name: the local
// header's name is damaged, and the entry is recovered through the
// directory, under its name there.
inline constexpr const char* NameDisagrees = "name-disagrees";
// The header lies inside the data of an entry that was left out, whose
// stated extent the next record of an archive (or the image's end) bears
// out: the entry of a stored archive inside it, not one of the image's own.
inline constexpr const char* InsideEntry = "inside-entry";
}  // namespace DeepReason
