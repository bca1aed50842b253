// Packs each file named on the command line as one "-lh5-", "-lh6-" or
// "-lh7-" member with the static-Huffman encoder, in memory, and prints one
// line per file: name, original bytes, member bytes (the original size when
// packing would not make it smaller: an archiver stores such a member), a
// hash of the packed bytes, and at the end the seconds the encoding took in
// all. Files are read as the encoder asks for bytes and the packed bytes are
// kept in memory only with --verify, which decodes each member again with
// the engine's decoder and compares: so the process's peak memory is the
// encoder's.
//
//   usage: static_huffman_pack lh5|lh6|lh7 [--no-threads] [--verify] FILE...
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lzh/codecs/static_huffman.h"
#include "lzh/static_huffman_encoder.h"

namespace {

struct Pipe {
  std::ifstream* in;
  bool keep;
  std::string packed;
  std::uint64_t packed_size = 0;
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a of the packed bytes
};

std::uint32_t Take(void* context, std::uint8_t* buffer, std::uint32_t capacity,
                   std::uint16_t& error) {
  auto& pipe = *static_cast<Pipe*>(context);
  pipe.in->read(reinterpret_cast<char*>(buffer), capacity);
  if (pipe.in->bad()) error = 30;  // read fault
  return static_cast<std::uint32_t>(pipe.in->gcount());
}

std::uint16_t Give(void* context, const std::uint8_t* bytes, std::uint32_t count) {
  auto& pipe = *static_cast<Pipe*>(context);
  for (std::uint32_t i = 0; i < count; ++i) pipe.hash = (pipe.hash ^ bytes[i]) * 1099511628211ull;
  pipe.packed_size += count;
  if (pipe.keep) pipe.packed.append(reinterpret_cast<const char*>(bytes), count);
  return 0;
}

std::string ReadWhole(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Unpack {
  const std::string* packed;
  std::size_t next = 0;
  std::string out;
};

std::uint32_t TakePacked(void* context, std::uint8_t* buffer, std::uint32_t capacity,
                         std::uint16_t&) {
  auto& u = *static_cast<Unpack*>(context);
  const std::size_t left = u.packed->size() - u.next;
  const auto count = static_cast<std::uint32_t>(left < capacity ? left : capacity);
  std::memcpy(buffer, u.packed->data() + u.next, count);
  u.next += count;
  return count;
}

std::uint16_t Collect(void* context, const std::uint8_t* bytes, std::uint32_t count) {
  static_cast<Unpack*>(context)->out.append(reinterpret_cast<const char*>(bytes), count);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s lh5|lh6|lh7 [--no-threads] [--verify] FILE...\n", argv[0]);
    return 2;
  }
  const std::string name = argv[1];
  lzh::StaticHuffmanMethod method = lzh::StaticHuffmanMethod::kLh5;
  const lzh::StaticHuffmanFormat* format = &lzh::kLh5Format;
  if (name == "lh6") {
    method = lzh::StaticHuffmanMethod::kLh6;
    format = &lzh::kLh6Format;
  } else if (name == "lh7") {
    method = lzh::StaticHuffmanMethod::kLh7;
    format = &lzh::kLh7Format;
  } else if (name != "lh5") {
    std::fprintf(stderr, "%s: unknown method %s\n", argv[0], argv[1]);
    return 2;
  }
  lzh::EncoderHelp help = lzh::EncoderHelp::kSecondThread;
  bool verify = false;
  std::vector<std::string> files;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-threads") == 0) {
      help = lzh::EncoderHelp::kNone;
    } else if (std::strcmp(argv[i], "--verify") == 0) {
      verify = true;
    } else {
      files.emplace_back(argv[i]);
    }
  }
  double seconds = 0;
  int failed = 0;
  for (const std::string& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: cannot read %s\n", argv[0], file.c_str());
      return 1;
    }
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::uint64_t>(in.tellg());
    in.seekg(0);
    Pipe pipe{&in, verify, {}};
    const lzh::EncoderIo io{&Take, &Give, &pipe};
    const auto start = std::chrono::steady_clock::now();
    const lzh::EncodeResult result = lzh::EncodeStaticHuffman(io, method, size, help);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool stored = result.status == lzh::kPackedLimitReached;
    if (result.status != 0 && !stored) {
      std::fprintf(stderr, "%s: %s: status %u\n", argv[0], file.c_str(), result.status);
      return 1;
    }
    if (verify && !stored) {
      const std::string original = ReadWhole(file);
      Unpack u{&pipe.packed, 0, {}};
      const lzh::CodecIo codec{&TakePacked, &Collect, &u};
      if (lzh::DecodeStaticHuffman(codec, *format, original.size()) != 0 || u.out != original) {
        std::fprintf(stderr, "%s: %s does not decode to itself\n", argv[0], file.c_str());
        ++failed;
      }
    }
    std::printf("%s %llu %llu %016llx%s\n", file.c_str(), static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(stored ? size : pipe.packed_size),
                static_cast<unsigned long long>(pipe.hash), stored ? " stored" : "");
  }
  std::printf("seconds %.3f\n", seconds);
  return failed == 0 ? 0 : 1;
}
