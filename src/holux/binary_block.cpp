#include "holux/binary_block.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace quarnel {
namespace {

// The bytes of a field when it lies wholly inside the data; nullptr otherwise.
const unsigned char* FieldBytesAt(std::string_view data, const BinaryField& field, int bytes) {
  if (bytes == 0 || field.position < 1) return nullptr;
  const size_t start = static_cast<size_t>(field.position) - 1;
  if (start > data.size() || data.size() - start < static_cast<size_t>(bytes)) return nullptr;
  return reinterpret_cast<const unsigned char*>(data.data() + start);
}

uint64_t LittleEndian(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

double FloatOrZero(double v) {
  return std::isnan(v) ? 0.0 : v;
}

double RawValue(const unsigned char* p, int32_t type) {
  switch (type) {
    case kTypeU4:
      return static_cast<double>(static_cast<uint32_t>(LittleEndian(p, 4)));
    case kTypeU3:
      return static_cast<double>(LittleEndian(p, 3));
    case kTypeU2:
      return static_cast<double>(LittleEndian(p, 2));
    case kTypeU1:
      return static_cast<double>(p[0]);
    case kTypeS4:
      return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(LittleEndian(p, 4))));
    case kTypeS3: {
      // Sign-extended from the top bit of the third byte.
      uint32_t v = static_cast<uint32_t>(LittleEndian(p, 3));
      if ((v & 0x800000u) != 0) v |= 0xFF000000u;
      return static_cast<double>(static_cast<int32_t>(v));
    }
    case kTypeS2:
      return static_cast<double>(static_cast<int16_t>(static_cast<uint16_t>(LittleEndian(p, 2))));
    case kTypeS1:
      return static_cast<double>(static_cast<int8_t>(p[0]));
    case kTypeF8: {
      const uint64_t bits = LittleEndian(p, 8);
      double d = 0;
      std::memcpy(&d, &bits, sizeof d);
      return FloatOrZero(d);
    }
    case kTypeF4:
    case kTypeF3: {
      // F3 holds the upper three bytes of a single; its lowest byte is 0.
      const uint32_t bits = type == kTypeF4 ? static_cast<uint32_t>(LittleEndian(p, 4))
                                            : static_cast<uint32_t>(LittleEndian(p, 3)) << 8;
      float f = 0;
      std::memcpy(&f, &bits, sizeof f);
      return FloatOrZero(static_cast<double>(f));
    }
    default:
      return std::numeric_limits<double>::quiet_NaN();
  }
}

using CrcTable = std::array<uint32_t, 256>;

// MSB-first table of the polynomial 04C11DB7.
CrcTable MsbFirstTable() {
  CrcTable t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i << 24;
    for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) != 0 ? (c << 1) ^ 0x04C11DB7u : c << 1;
    t[i] = c;
  }
  return t;
}

// LSB-first table of the reflected polynomial EDB88320.
CrcTable LsbFirstTable() {
  CrcTable t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[i] = c;
  }
  return t;
}

}  // namespace

double DecodeBinaryField(std::string_view data, const BinaryField& field) {
  const unsigned char* p = FieldBytesAt(data, field, BinaryTypeBytes(field.type));
  if (p == nullptr) return std::numeric_limits<double>::quiet_NaN();
  double v = RawValue(p, field.type);
  if (field.divisor != 0) v /= field.divisor;
  if (field.offset != 0) v += field.offset;
  return v;
}

bool StatusFieldValue(std::string_view data, const BinaryField& field, uint32_t& value) {
  if (field.type != kTypeU4 && field.type != kTypeU2 && field.type != kTypeU1) return false;
  const unsigned char* p = FieldBytesAt(data, field, BinaryTypeBytes(field.type));
  if (p == nullptr) return false;
  value = field.type == kTypeU1 ? p[0] : static_cast<uint32_t>(LittleEndian(p, 2));
  return true;
}

uint32_t BlockCrc(std::string_view data, int32_t variant) {
  static const CrcTable t1 = MsbFirstTable();
  static const CrcTable t2 = LsbFirstTable();
  uint32_t crc = 0xFFFFFFFFu;
  for (const char ch : data) {
    const uint32_t b = static_cast<unsigned char>(ch);
    switch (variant) {
      case 1:
        crc = (crc << 8) ^ t1[((crc >> 24) ^ b) & 0xFF];
        break;
      case 2:
        crc = (crc << 8) ^ t2[((crc >> 24) ^ b) & 0xFF];
        break;
      case 3:
        crc = (crc >> 8) ^ t2[(crc & 0xFF) ^ b];
        break;
      default:
        crc = (crc >> 8) ^ t1[(crc & 0xFF) ^ b];
        break;
    }
  }
  return crc;
}

}  // namespace quarnel
