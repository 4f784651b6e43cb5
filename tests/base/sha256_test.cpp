/*
 * Checks the SHA-256 hasher against known digests, feeding each input whole and in pieces of
 * several sizes through update before finish and hexDigest.
 */
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nv {
namespace {

// Splits the input into updates of `piece` bytes, the last one shorter; for example, 10 bytes in
// pieces of 7 go in as 7 then 3, and an empty input makes no update at all.
std::string digestOf(const std::vector<std::uint8_t>& bytes, std::size_t piece) {
  Sha256 h;
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    h.update(std::span(bytes).subspan(at, std::min(piece, bytes.size() - at)));
  return hexDigest(h.finish());
}

std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// The standard's examples, and lengths around the padding's edges (the last block just fits the
// length, or spills into one more), fed whole and in pieces that straddle the blocks.
TEST(Sha256Test, KnownDigestsWholeAndInPieces) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* digest;
  };
  auto pattern = [](std::size_t n) {
    std::vector<std::uint8_t> v(n);
    // Byte i is i * 7 + 3 truncated to 8 bits, so the bytes differ from each other, unlike a run
    // of one value.
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return v;
  };
  const std::vector<Case> cases{
      {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {bytesOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {bytesOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::vector<std::uint8_t>(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {pattern(55), "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
      {pattern(56), "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
      {pattern(63), "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
      {pattern(64), "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
      {pattern(65), "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
      {pattern(119), "9ce7368e4daf32341631b492e80359dc9f594b48453cd0dd5bf0b19279cc177e"},
      {pattern(120), "7836b787757e95e58b3ca5aec90b1b004e8deba1e50e9675af9cabf1a13a04b5"},
  };
  // Pieces of 7 never line up with 64-byte blocks, and 2^20 is larger than every input, so that
  // piece size feeds each input in one update.
  for (const auto& c : cases)
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{100}, std::size_t{1} << 20})
      EXPECT_EQ(digestOf(c.bytes, piece), c.digest) << c.bytes.size() << " bytes in pieces of " << piece;
}

}  // namespace
}  // namespace nv
