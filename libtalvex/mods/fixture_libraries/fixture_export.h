#pragma once
// What the fixture libraries export: by visibility on ELF systems, by the
// export table on Windows.
#ifdef _WIN32
#define FIXTURE_EXPORT __declspec(dllexport)
#else
#define FIXTURE_EXPORT __attribute__((visibility("default")))
#endif
