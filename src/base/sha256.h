#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace nv {

// SHA-256 (FIPS 180-4), fed in pieces of any size.
class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;
  Sha256();
  void update(std::span<const std::uint8_t> bytes);
  // The digest of everything fed; the object is spent afterwards.
  Digest finish();

 private:
  void block(const std::uint8_t* p);
  std::array<std::uint32_t, 8> h_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;  // bytes fed
};

// Lower-case hexadecimal, two digits a byte.
std::string hexDigest(const Sha256::Digest& digest);

}  // namespace nv
