#pragma once
// For the few cases where wine shows a Windows behaviour differently; each
// caller says what wine does instead and what covers the behaviour there.

namespace ostrel::testing {

// True for a Windows build running under wine; false everywhere else.
bool runningUnderWine();

}  // namespace ostrel::testing
