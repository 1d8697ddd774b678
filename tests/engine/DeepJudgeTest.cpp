/*
 * Builds small ZIP images in memory, hands them to DeepFix and compares the whole list of reports
 * it returns with the expected one. The helpers start from a well-formed entry and patch, cut or
 * extend a copy of it, so a case departs from a good archive in a known place. An intact entry is
 * often put behind the one under test, to show that judging goes on at the right byte. Two of the
 * tests also read the archive that DeepFix writes, finding its central directory through the end
 * record, to check what was kept. The shared values are constants, so the tests don't depend on
 * their order.
 */
#include <gtest/gtest.h>

#include "tests/engine/DeepZipBytes.h"

namespace {

using Reports = std::vector<TDeepReport>;

// Proved is passed as false where an entry is accepted by its structure alone, as with encrypted
// data or a method that isn't decoded.
TDeepReport Ok(const std::string& Name, bool Proved = true) { return {Name, true, "", Proved}; }
// Proved does not mean that the entry passed. The tables expect true with failures such as
// crc-mismatch and data-corrupt, and false where the header already settles it. The reason
// data-outside comes with both: false when a stated size runs past the image, true when a deferred
// stream is cut short.
TDeepReport Bad(const std::string& Name, const std::string& Reason, bool Proved = true) {
  return {Name, false, Reason, Proved};
}

// Offsets from the start of a local file header, signature included. They fit an image only while
// the entry to patch stands first in it, so patch before joining with Plus. Version, flags and
// method are two bytes wide, the other three fields four.
constexpr size_t kVersionAt = 4, kFlagsAt = 6, kMethodAt = 8, kCrcAt = 14, kCompressedAt = 18, kUncompressedAt = 22;

// Overwrites a 32-bit field in a copy, so the caller's entry stays good for further cases. The
// field must lie wholly inside B.
Bytes With(Bytes B, size_t At, uint32_t Value) {
  PutU32(&B[At], Value);
  return B;
}
// Changes a single byte, for fields narrower than 32 bits: using With at kVersionAt would also
// overwrite the flags two bytes further on. For a two-byte field this sets the low byte and leaves
// the high one.
Bytes Poked(Bytes B, size_t At, uint8_t Value) {
  B[At] = Value;
  return B;
}
// Keeps zero bytes, since it copies by range, so a whole image can become the content of another
// entry.
std::string Text(const Bytes& B) { return std::string(B.begin(), B.end()); }

// 7,490 bytes: 200 lines of 35 characters plus 490 digits for the line numbers. The repetition
// makes the deflated form much shorter than the text, so the two sizes in a header can't be
// confused.
const std::string kProse = [] {
  std::string S;
  for (int I = 0; I < 200; ++I) S += "line " + std::to_string(I) + " of a text that deflates well\n";
  return S;
}();
// The entry placed behind the one under test. Its report shows where judging resumed, and its
// header is also the evidence that the data before it ends there.
const TDeepSpec kNext{"next.txt", "the entry after", kDeflated};
Bytes Next() { return DeepEntry(kNext); }

// An encrypted entry's data: the encryption's own bytes and the rest.
// Flags 0x41 is strong encryption; Head, when given, begins the data.
TDeepSpec Encrypted(const std::string& Name, uint16_t Method, size_t Overhead, size_t Length, std::string Extra = "",
                    uint16_t Flags = 1, const std::string& Head = "") {
  // The content stays empty because the bytes come from Raw, which is noise and not really
  // encrypted: for such entries the tests expect a verdict on lengths alone.
  TDeepSpec S{Name, "", Method};
  S.MoreFlags = Flags;
  // Head counts as part of the total, so the data is always Overhead + Length bytes. Overhead 25
  // and Length 50 give 75 bytes of data against a stated 50. Head must not be longer than that
  // total, or the unsigned subtraction wraps.
  S.Raw = Head + Incompressible(Overhead + Length - Head.size());
  S.StatedUncompressed = static_cast<uint32_t>(Length);
  S.Extra = std::move(Extra);
  return S;
}
// WinZip's AES extra field: version 2, vendor "AE", the key strength, deflate.
std::string AesExtra(uint8_t Strength) { return std::string("\x01\x99\x07\x00\x02\x00" "AE", 8) + char(Strength) + std::string("\x08\x00", 2); }

// Strong encryption's decryption header up to the rest's length: the IV's
// length, the IV, the length of what follows.
std::string StrongHeader(uint16_t IvLength, uint32_t RestLength) {
  // Yields 2 + IvLength + 4 bytes, 22 for an IV of 16. RestLength is only written down, and the
  // rest itself is not appended, so a case can claim 4000 bytes that the entry does not have.
  Bytes B;
  AppendU16(B, IvLength);
  B.resize(B.size() + IvLength, 0x5A);
  AppendU32(B, RestLength);
  return Text(B);
}

// A deflated entry whose stated compressed size passes its stream by
// Padding bytes, which follow it.
Bytes Padded(const Bytes& Entry, uint32_t Padding) {
  // The stated size and the appended zeros grow by the same amount, so the next record still
  // begins where the header says. Entry must end with its data: after a descriptor the zeros would
  // not follow the stream. The cases accept 3 and 32 bytes of padding and refuse 33.
  return Plus(With(Entry, kCompressedAt, GetU32(&Entry[kCompressedAt]) + Padding), Bytes(Padding, 0));
}

// The default form takes 16 bytes after the data: signature, CRC, compressed size, uncompressed
// size, four bytes apiece.
TDeepSpec Deferred(TDeepSpec S, TDescriptorForm Form = TDescriptorForm::dfSigned32) {
  S.Deferred = true;
  S.Form = Form;
  return S;
}

}  // namespace

// The rows change one property at a time and often come in pairs around a limit, so that moving a
// limit by one byte in either direction fails a row.
TEST(DeepJudge, ProvesEachEntryByItsDecodedDataAndNamesWhatFailed) {
  using enum TDescriptorForm;
  const Bytes Prose = DeepEntry({"prose.txt", kProse, kDeflated});
  const Bytes Stored = DeepEntry({"a.txt", "hello"});
  // Hides the function Next() within this test. The name is already hidden in its own initializer,
  // which is why the entry is built from kNext here.
  const Bytes Next = DeepEntry(kNext);
  // Ends with the 16-byte signed descriptor, so the CRC stands 12 bytes before the end and the
  // uncompressed size 4 bytes before it. The descriptor cases patch it by those distances.
  const Bytes DeferredProse = DeepEntry(Deferred({"prose.txt", kProse, kDeflated}));
  const Bytes DeferredStored = DeepEntry(Deferred({"d.bin", "stored data"}));
  // The first byte of the deflate stream. Writing 0xFF there sets the block type bits to 11, which
  // deflate reserves, so decoding fails at once and the reason is data-corrupt rather than a CRC
  // mismatch.
  const size_t ProseData = DataStartOf(Prose);
  // How the limits work out: 50 bytes fit one block, so deflate may add 5 + 8 = 13, and
  // traditional encryption 12 more; 25 passes and 26 fails. 100,000 bytes take 7 blocks, which
  // allows 7 * 5 + 8 = 43, so 35 passes. AES-128 has an 8-byte salt, a 2-byte verifier and a
  // 10-byte code, 20 in all; 20 + 13 = 33 is the most, and 34 fails. AES-256 has a 16-byte salt
  // and so 28.
  const struct {
    const char* What;
    Bytes Image;
    // Rejected entries are listed too, in the order they are judged. The lists must be equal, so a
    // surplus report, such as one for a header inside a proved entry, fails the case as surely as
    // a missing one.
    Reports Expected;
  } kCases[] = {
      {"stored and deflated entries", Plus(Stored, Prose), {Ok("a.txt"), Ok("prose.txt")}},
      {"an empty and an incompressible deflated file, longer than their data",
       DeepEntries({{"empty", "", kDeflated}, {"noise", Incompressible(3000), kDeflated}}),
       {Ok("empty"), Ok("noise")}},
      {"a 200-byte name", DeepEntry({std::string(200, 'n'), "x"}), {Ok(std::string(200, 'n'))}},
      {"no name", Plus(DeepEntry({"", "x"}), Next), {Bad("", "name-missing", false), Ok("next.txt")}},
      {"a control byte in the name of a proved entry", Plus(DeepEntry({"a\x1f" "b", "x"}), Next),
       {Ok("a\x1f" "b"), Ok("next.txt")}},
      {"the name runs past the image", Cut(DeepEntry({"abcdefgh", ""}), 4), {Bad("", "name-outside", false)}},
      {"a stored byte changed", Plus(Poked(Stored, DataStartOf(Stored), 'j'), Next),
       {Bad("a.txt", "crc-mismatch"), Ok("next.txt")}},
      {"deflated data overwritten", Plus(Poked(Prose, ProseData, 0xFF), Next),
       {Bad("prose.txt", "data-corrupt"), Ok("next.txt")}},
      {"the stream ends before the stated compressed size",
       Plus(With(Prose, kCompressedAt, GetU32(&Prose[kCompressedAt]) + 1), Next),
       {Bad("prose.txt", "size-mismatch"), Ok("next.txt")}},
      {"another uncompressed size stated", Plus(With(Prose, kUncompressedAt, 7), Next),
       {Bad("prose.txt", "size-mismatch"), Ok("next.txt")}},
      {"a stored entry states two sizes", With(Stored, kUncompressedAt, 6), {Bad("a.txt", "size-mismatch")}},
      {"another CRC stated", With(Prose, kCrcAt, 1), {Bad("prose.txt", "crc-mismatch")}},
      {"the data runs past the image", Cut(Prose, 1), {Bad("prose.txt", "data-outside", false)}},
      {"deferred deflated data with each form of descriptor",
       DeepEntries({Deferred({"s32", kProse, kDeflated}, dfSigned32), Deferred({"s64", kProse, kDeflated}, dfSigned64),
                    Deferred({"b32", kProse, kDeflated}, dfBare32), Deferred({"b64", kProse, kDeflated}, dfBare64)}),
       {Ok("s32"), Ok("s64"), Ok("b32"), Ok("b64")}},
      {"deferred stored data with each form of descriptor",
       DeepEntries({Deferred({"s32", kProse}, dfSigned32), Deferred({"s64", kProse}, dfSigned64),
                    Deferred({"b32", kProse}, dfBare32), Deferred({"b64", kProse}, dfBare64)}),
       {Ok("s32"), Ok("s64"), Ok("b32"), Ok("b64")}},
      {"a descriptor that ends the image", DeferredProse, {Ok("prose.txt")}},
      {"a descriptor with another CRC", Plus(With(DeferredProse, DeferredProse.size() - 12, 1), Next),
       {Bad("prose.txt", "crc-mismatch"), Ok("next.txt")}},
      {"a descriptor with another size", Plus(With(DeferredProse, DeferredProse.size() - 4, 1), Next),
       {Bad("prose.txt", "descriptor-mismatch"), Ok("next.txt")}},
      {"a deferred stream cut short", Cut(DeferredProse, 40), {Bad("prose.txt", "data-outside")}},
      {"deferred stored data holding a descriptor signature",
       DeepEntry(Deferred({"d.bin", std::string("ab") + "PK\x07\x08" + "cdefghijklmnop"})), {Ok("d.bin")}},
      {"deferred stored data that begins with zeros, a descriptor without signature",
       Plus(DeepEntry(Deferred({"zeros.bin", std::string(40, '\0') + "tail"}, dfBare32)), Next),
       {Ok("zeros.bin"), Ok("next.txt")}},
      {"deferred stored data without its descriptor", Plus(Cut(DeferredStored, 16), Bytes(40, 'z')),
       {Bad("d.bin", "no-descriptor")}},
      {"ZIP64 local sizes", DeepEntries({{"z0", kProse, kStored, false, {}, true}, {"z8", kProse, kDeflated, false, {}, true}}),
       {Ok("z0"), Ok("z8")}},
      {"ZIP64 deferred entries", DeepEntries({Deferred({"z0", kProse, kStored, false, {}, true}, dfSigned64),
                                              Deferred({"z8", kProse, kDeflated, false, {}, true}, dfBare64)}),
       {Ok("z0"), Ok("z8")}},
      // Deflate may add 5 bytes for each 16 KiB block and 8 more: 13 to 50 bytes.
      {"traditional encryption adds 12 bytes and deflate's growth", DeepEntry(Encrypted("t", kDeflated, 25, 50)),
       {Ok("t", false)}},
      {"traditional encryption with a byte more", DeepEntry(Encrypted("t", kDeflated, 26, 50)),
       {Bad("t", "sizes-implausible", false)}},
      {"traditional encryption of stored data adds 12 bytes alone", DeepEntry(Encrypted("t", kStored, 13, 50)),
       {Bad("t", "sizes-implausible", false)}},
      {"deflate's growth on 100,000 incompressible bytes", DeepEntry(Encrypted("t", kDeflated, 12 + 35, 100000)),
       {Ok("t", false)}},
      {"AES-256 adds 28 bytes and deflate's growth", DeepEntry(Encrypted("a", 99, 28 + 13, 50, AesExtra(3))),
       {Ok("a", false)}},
      {"AES-128 adds 20 bytes", DeepEntry(Encrypted("a", 99, 21 + 13, 50, AesExtra(1))),
       {Bad("a", "sizes-implausible", false)}},
      {"an AES entry with a descriptor after it", Plus(DeepEntry(Deferred(Encrypted("a", 99, 28, 50, AesExtra(3)))), Next),
       {Ok("a", false), Ok("next.txt")}},
      // Strong encryption's decryption header: IV length 16, the IV, the
      // rest's length 40, and the rest.
      {"strong encryption's decryption header",
       DeepEntry(Encrypted("s", kDeflated, 2 + 16 + 4 + 40 + 16 + 13, 50, "", 0x41, StrongHeader(16, 40))),
       {Ok("s", false)}},
      {"strong encryption with a byte more",
       DeepEntry(Encrypted("s", kDeflated, 2 + 16 + 4 + 40 + 16 + 14, 50, "", 0x41, StrongHeader(16, 40))),
       {Bad("s", "sizes-implausible", false)}},
      {"strong encryption's header longer than the data",
       DeepEntry(Encrypted("s", kDeflated, 60, 50, "", 0x41, StrongHeader(16, 4000))),
       {Bad("s", "sizes-implausible", false)}},
      {"AES without its extra field", DeepEntry(Encrypted("a", 99, 28, 50)), {Bad("a", "aes-extra-missing", false)}},
      {"another method, judged by its structure",
       DeepEntries({{"pp", "", 98, false, {}, false, "PPMd data", 9}, {"im", "", 6, false, {}, false, "implode", 6}}),
       {Ok("pp", false), Ok("im", false)}},
      {"another method, deferred", Plus(DeepEntry(Deferred({"pp", "", 98, false, {}, false, "PPMd data", 20})), Next),
       {Ok("pp", false), Ok("next.txt")}},
      {"bzip2 and xz headers over data of neither: streams that never end",
       DeepEntries({{"bz", "", 12, false, {}, false, "BZh91AY&SY", 10}, {"xz", "", 95, false, {}, false, "xz data", 6}}),
       {Bad("bz", "size-mismatch"), Bad("xz", "size-mismatch")}},
      // Stored blocks read the same in deflate and Deflate64.
      {"Deflate64 data that deflate reads as well, judged by its own method",
       Plus(DeepEntry({"d64", kProse, 9, false, {}, false, Deflated(kProse, 0)}), Next),
       {Ok("d64"), Ok("next.txt")}},
      {"a deflate stream padded to the stated size", Plus(Padded(Prose, 3), Next), {Ok("prose.txt"), Ok("next.txt")}},
      {"a deflate stream padded at the image's end", Padded(Prose, 32), {Ok("prose.txt")}},
      {"padding that nothing bears out", Plus(Padded(Prose, 3), Bytes(5, 'g')), {Bad("prose.txt", "size-mismatch")}},
      {"more padding than a writer leaves", Plus(Padded(Prose, 33), Next), {Bad("prose.txt", "size-mismatch"), Ok("next.txt")}},
      {"a version beyond the format's", Plus(Poked(Prose, kVersionAt, 64), Next),
       {Bad("prose.txt", "version-unknown", false), Ok("next.txt")}},
      {"a method the format does not define", Plus(Poked(Prose, kMethodAt, 0x3A), Next),
       {Bad("prose.txt", "method-unknown", false), Ok("next.txt")}},
      {"deflated data under a header that says encrypted", Plus(Poked(Prose, kFlagsAt, 0x01), Next),
       {Bad("prose.txt", "header-contradicted", false), Ok("next.txt")}},
      {"stored data under a header that says PPMd", Plus(Poked(Stored, kMethodAt, 98), Next),
       {Bad("a.txt", "header-contradicted", false), Ok("next.txt")}},
      {"stored data under a header that says bzip2 is no bzip2 stream", Plus(Poked(Stored, kMethodAt, 12), Next),
       {Bad("a.txt", "data-corrupt"), Ok("next.txt")}},
      {"a header inside a proved entry is never looked at", DeepEntry({"outer.zip", Text(Stored)}), {Ok("outer.zip")}},
      {"a header inside a rejected entry is judged after it",
       Plus(With(DeepEntry({"outer.zip", Text(Stored)}), kCrcAt, 1), Bytes(3, 'g')),
       {Bad("outer.zip", "crc-mismatch"), Ok("a.txt")}},
      {"a stub in front and garbage between", Plus(Plus(Plus100(Prose), Bytes(333, 'g')), DeferredStored),
       {Ok("prose.txt"), Ok("d.bin")}},
  };
  for (const auto& Case : kCases) {
    SCOPED_TRACE(Case.What);
    Bytes Image = Case.Image;
    EXPECT_EQ(DeepFix(Image), Case.Expected);
  }
}

// Stored data with a descriptor after it may hold anything, a descriptor that
// agrees with the bytes before it included: what the header still states is
// held to, and otherwise the data ends where a descriptor is followed by the
// next record of an archive or by the image's end.
TEST(DeepJudge, StoredDeferredDataEndsWhereTheArchiveGoesOn) {
  using enum TDescriptorForm;
  // A descriptor of the bytes before it, in the middle of the data.
  auto FalseEnd = [](const std::string& Before, const std::string& After) {
    // The CRC and both sizes are the true ones for Before, so the descriptor itself gives no hint
    // that it is false. Only what follows it, or what the header states, can tell.
    Bytes D;
    AppendU32(D, 0x08074B50);
    AppendU32(D, Crc32Of(Before));
    AppendU32(D, static_cast<uint32_t>(Before.size()));
    AppendU32(D, static_cast<uint32_t>(Before.size()));
    return Before + std::string(D.begin(), D.end()) + After;
  };
  // Keeps the sizes and the CRC in the header although a descriptor follows as well, which gives
  // the judge a second source to hold the data to.
  auto Stating = [](TDeepSpec S) {
    S.StatesSizes = true;
    return Deferred(S);
  };
  // 29 + 16 + 32 = 77 bytes. A judge that stopped at the false descriptor would keep 29.
  const std::string Inner = FalseEnd(std::string(29, 'x'), "and the file goes on for a while");
  // The data is 2 + 16 + 14 = 32 bytes long and the header says so. Stopping at the inner
  // descriptor would keep 2.
  const Bytes Holding = DeepEntry(Stating({"states.bin", FalseEnd("ab", "the rest of it")}));
  // The CRC of no data is 0, so this descriptor is a signature and twelve zero bytes. Data that
  // begins with the same bytes looks like an empty entry, which the rows for s.bin and z.bin try
  // out.
  const Bytes Empty = DeepEntry(Deferred({"empty", ""}));
  // In z.bin twelve zeros and a header's signature imitate an empty entry with a next record, yet
  // all 16 bytes must be kept, so the signature alone is not enough. "other sizes" is 11 bytes:
  // stating 5 for the compressed size only makes the two sizes disagree, while stating 5 for both
  // makes them agree and leaves the CRC of the first 5 bytes to fail.
  const struct {
    const char* What;
    Bytes Image;
    Reports Expected;
    // Compared only where the first report is OK. The 0 of a rejected entry is a filler, but the 0
    // of an accepted empty entry is checked.
    uint64_t Kept;  // the first entry's length in the central directory
  } kCases[] = {
      {"a descriptor inside the data with no record after it", Plus(DeepEntry(Deferred({"f.bin", Inner})), Next()),
       {Ok("f.bin"), Ok("next.txt")}, Inner.size()},
      {"data that begins with a signed empty descriptor",
       Plus(DeepEntry(Deferred({"s.bin", std::string("PK\x07\x08", 4) + std::string(12, '\0') + "tail"})), Next()),
       {Ok("s.bin"), Ok("next.txt")}, 20},
      {"data of twelve zero bytes and a header's signature",
       Plus(DeepEntry(Deferred({"z.bin", std::string(12, '\0') + "PK\x03\x04"}, dfBare32)), Next()),
       {Ok("z.bin"), Ok("next.txt")}, 16},
      {"an empty entry before the next header", Plus(Empty, Next()), {Ok("empty"), Ok("next.txt")}, 0},
      {"an empty entry at the image's end", Empty, {Ok("empty")}, 0},
      {"the only descriptor is followed by no record", Plus(DeepEntry(Deferred({"g.bin", "garbage follows"})),
                                                            Bytes(40, 'g')),
       {Ok("g.bin")}, 15},
      {"an empty entry followed by no record", Plus(Empty, Bytes(40, 'g')), {Bad("empty", "no-descriptor")}, 0},
      {"a header that states the sizes and CRC is held to them", Plus(Holding, Next()),
       {Ok("states.bin"), Ok("next.txt")}, GetU32(&Holding[18])},
      {"a header that states other sizes than its descriptor",
       Plus(With(DeepEntry(Stating({"o.bin", "other sizes"})), 18, 5), Next()),
       {Bad("o.bin", "size-mismatch"), Ok("next.txt")}, 0},
      {"a header whose stated sizes end before the descriptor",
       Plus(With(With(DeepEntry(Stating({"o.bin", "other sizes"})), 18, 5), 22, 5), Next()),
       {Bad("o.bin", "crc-mismatch"), Ok("next.txt")}, 0},
      {"a header that states a CRC the data does not have",
       Plus(With(DeepEntry(Stating({"c.bin", "its own crc"})), 14, 7), Next()),
       {Bad("c.bin", "crc-mismatch"), Ok("next.txt")}, 0},
  };
  for (const auto& Case : kCases) {
    SCOPED_TRACE(Case.What);
    Bytes Image = Case.Image, Out;
    EXPECT_EQ(DeepFix(Image, &Out), Case.Expected);
    // If the first entry was left out, the first central header would belong to another entry, and
    // its length would say nothing about this one.
    if (Case.Expected.front().OK) {
      // The end record takes 22 bytes. With a shorter output the subtraction below would wrap and
      // read out of bounds, so the test stops here.
      ASSERT_GE(Out.size(), 22u);
      // The end record is taken to be the last 22 bytes, which holds when the archive has no
      // comment. The offset of the central directory stands 16 bytes into it.
      const size_t Central = GetU32(&Out[Out.size() - 22 + 16]);
      // The reports alone would not show data that ended too early, because the entry would still
      // be OK. The compressed size, 20 bytes into the central header, does show it.
      EXPECT_EQ(GetU32(&Out[Central + 20]), Case.Kept) << "compressed size";
    }
  }
}

// Headers inside the stated extent of an entry that was left out, where the
// next record or the image's end bears that extent out, are its data: a
// stored archive's own entries, reported as such and never kept beside the
// image's.
TEST(DeepJudge, HeadersInsideAnEntryLeftOutAreItsData) {
  // Both entries are stored, and so is the outer one, so their headers stand in the image as plain
  // bytes that a scan can find.
  const Bytes Inner = DeepEntries({{"config.ini", "inner settings"}, {"b.txt", "inner b"}});
  // Only the CRC is spoiled. The sizes still state the entry's extent, which is what the cases
  // turn on.
  const Bytes Damaged = With(DeepEntry({"outer.zip", Text(Inner)}), kCrcAt, 1);
  // Just the signature of a central directory header and two more bytes. This is expected to be
  // enough to bear out the extent before it.
  const Bytes Central = {0x50, 0x4B, 0x01, 0x02, 0, 0};
  const Reports Inside = {Bad("outer.zip", "crc-mismatch"), Bad("config.ini", "inside-entry", false),
                          Bad("b.txt", "inside-entry", false)};
  // The same image content as for Inside, but with nothing to confirm the outer extent: the inner
  // entries are then judged in their own right and kept.
  const Reports Judged = {Bad("outer.zip", "crc-mismatch"), Ok("config.ini"), Ok("b.txt")};
  // Takes the list by value, so that Inside and Judged stay unchanged for the other rows.
  auto And = [](Reports R, const TDeepReport& More) {
    R.push_back(More);
    return R;
  };
  // The record must begin exactly where the stated extent ends: a single garbage byte before the
  // next header turns the expected reports from Inside to Judged.
  const struct {
    const char* What;
    Bytes Image;
    Reports Expected;
  } kCases[] = {
      {"the next header follows", Plus(Damaged, Next()), And(Inside, Ok("next.txt"))},
      {"the image ends", Damaged, Inside},
      {"a central directory header follows", Plus(Damaged, Central), Inside},
      {"garbage follows", Plus(Damaged, Bytes(8, 'g')), Judged},
      {"the next header follows a byte later", Plus(Plus(Damaged, Bytes(1, 'g')), Next()), And(Judged, Ok("next.txt"))},
      {"a deferred entry states no extent", Plus(With(DeepEntry(Deferred({"outer.zip", Text(Inner)})), 14, 0), Next()),
       {Ok("outer.zip"), Ok("next.txt")}},
      {"an intact entry: nothing inside is looked at", Plus(DeepEntry({"outer.zip", Text(Inner)}), Next()),
       {Ok("outer.zip"), Ok("next.txt")}},
  };
  for (const auto& Case : kCases) {
    SCOPED_TRACE(Case.What);
    Bytes Image = Case.Image, Out;
    EXPECT_EQ(DeepFix(Image, &Out), Case.Expected);
    // The same image is judged again with another third argument and no output. The reports, their
    // order included, must not depend on how the work is divided, and the first call must leave
    // Image fit for a second.
    EXPECT_EQ(DeepFix(Image, nullptr, 2), Case.Expected) << "on threads";
  }
}

// A name may hold control bytes when the entry's data proves it: the raw
// name is reported and kept. Where nothing proves the entry such a name
// still leaves it out.
TEST(DeepJudge, ControlBytesInANameAreKeptWhereTheDataProvesTheEntry) {
  const std::string Tab = "src/tab\there.txt";
  // The encrypted row adds just the 12 bytes of traditional encryption, a plausible size, so the
  // name is the only ground for refusal. Where the name is refused, the report carries an empty
  // name. Where decoding fails instead, the raw name is still reported. Names with a zero byte are
  // given their length, since a plain literal would end at the zero.
  const struct {
    const char* What;
    Bytes Image;
    Reports Expected;
  } kCases[] = {
      {"a stored entry", DeepEntry({Tab, "x"}), {Ok(Tab)}},
      {"a deflated entry", DeepEntry({"new\nline", kProse, kDeflated}), {Ok("new\nline")}},
      {"a zero byte", DeepEntry({std::string("a\0b", 3), "x"}), {Ok(std::string("a\0b", 3))}},
      {"a deflated entry whose CRC fails", With(DeepEntry({Tab, kProse, kDeflated}), kCrcAt, 1),
       {Bad(Tab, "crc-mismatch")}},
      {"an encrypted entry", DeepEntry(Encrypted(Tab, kDeflated, 12, 50)), {Bad("", "name-control", false)}},
      {"a method without a decoder", DeepEntry({Tab, "", 98, false, {}, false, "PPMd data", 9}),
       {Bad("", "name-control", false)}},
  };
  for (const auto& Case : kCases) {
    SCOPED_TRACE(Case.What);
    Bytes Image = Case.Image, Out;
    EXPECT_EQ(DeepFix(Image, &Out), Case.Expected);
    // Only an accepted entry has a central header to look at.
    if (Case.Expected.front().OK) {
      const size_t Central = GetU32(&Out[Out.size() - 22 + 16]);
      // The name follows the 46 fixed bytes of a central header. The length is taken from the
      // expected name and the comparison is between strings, so a zero byte inside the name is
      // compared and does not end it.
      EXPECT_EQ(std::string(Out.begin() + Central + 46, Out.begin() + Central + 46 + Case.Expected.front().Name.size()),
                Case.Expected.front().Name)
          << "the name as it stands in the central directory";
    }
  }
}
