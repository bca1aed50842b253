// Packs each file named on the command line as one "-lh5-", "-lh6-" or
// "-lh7-" member with the static-Huffman encoder, in memory, and prints one
// line per file (name, original bytes, packed bytes) and the seconds the
// encoding took in all, the way an archiver spends them: files read whole
// first, so that only the encoder is timed. With --verify each member is
// decoded again by the engine's decoder and compared.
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
  const std::string* data;
  std::size_t next = 0;
  std::string packed;
};

std::uint32_t Take(void* context, std::uint8_t* buffer, std::uint32_t capacity, std::uint16_t&) {
  auto& pipe = *static_cast<Pipe*>(context);
  const std::size_t left = pipe.data->size() - pipe.next;
  const auto count = static_cast<std::uint32_t>(left < capacity ? left : capacity);
  std::memcpy(buffer, pipe.data->data() + pipe.next, count);
  pipe.next += count;
  return count;
}

std::uint16_t Give(void* context, const std::uint8_t* bytes, std::uint32_t count) {
  static_cast<Pipe*>(context)->packed.append(reinterpret_cast<const char*>(bytes), count);
  return 0;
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
  std::vector<std::string> contents;
  for (const std::string& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: cannot read %s\n", argv[0], file.c_str());
      return 1;
    }
    contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  double seconds = 0;
  int failed = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    Pipe pipe{&contents[i], 0, {}};
    const lzh::EncoderIo io{&Take, &Give, &pipe};
    const auto start = std::chrono::steady_clock::now();
    const lzh::EncodeResult result = lzh::EncodeStaticHuffman(io, method, ~0ull, help);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result.status != 0) {
      std::fprintf(stderr, "%s: %s: status %u\n", argv[0], files[i].c_str(), result.status);
      return 1;
    }
    if (verify) {
      Unpack u{&pipe.packed, 0, {}};
      const lzh::CodecIo codec{&TakePacked, &Collect, &u};
      if (lzh::DecodeStaticHuffman(codec, *format, contents[i].size()) != 0 ||
          u.out != contents[i]) {
        std::fprintf(stderr, "%s: %s does not decode to itself\n", argv[0], files[i].c_str());
        ++failed;
      }
    }
    std::printf("%s %zu %zu\n", files[i].c_str(), contents[i].size(), pipe.packed.size());
  }
  std::printf("seconds %.3f\n", seconds);
  return failed == 0 ? 0 : 1;
}
