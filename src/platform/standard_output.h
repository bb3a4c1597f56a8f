#pragma once
// Standard output as bytes.
namespace ostrel::platform {

// Makes standard output pass the bytes written to it as they are. On Windows
// the C library otherwise writes each "\n" as "\r\n", which changes a value a
// tool prints as stored; Linux never changes them. Call it before any output.
void makeStandardOutputBinary();

}  // namespace ostrel::platform
