// One way to read a whole input for every program: a file, or standard input
// for "-", up to a size cap that depends on what the input is, with Ctrl+C
// looked at while reading. Nothing throws; every failure is one line.
//
//   std::vector<uint8_t> bytes;
//   std::string why;
//   switch (files::ReadInput(path, files::InputKind::Module, bytes, why)) {
//     case files::ReadResult::Ok: ...
//     case files::ReadResult::Failed: report "NAME: " + why, exit 1
//     case files::ReadResult::Interrupted: exit 130
//   }
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace files {

enum class InputKind : uint8_t { Module, DataFile, Picture };

// The same, for help texts and messages: "64 MiB".
std::string MaxInputText(InputKind kind);
uint64_t MaxInputBytes(InputKind kind);
// Why an input over its cap is refused: "larger than the 64 MiB a module may have".
std::string TooLargeText(InputKind kind);

enum class ReadResult : uint8_t { Ok, Failed, Interrupted };

// Reads `path` ("-": standard input) whole into `bytes`. On Failed, `why`
// says what went wrong without the name ("it is a folder", "larger than the
// 64 MiB a module may have", "Permission denied"); on Interrupted the flag
// of files/interrupt_signal.h was set while waiting for data.
ReadResult ReadInput(const std::string& path, InputKind kind, std::vector<uint8_t>& bytes, std::string& why);

}  // namespace files
