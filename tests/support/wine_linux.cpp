/*
 * Gives this build a constant answer, with no check at run time.
 */
#include "support/wine.h"

namespace ostrel::testing {

bool runningUnderWine() { return false; }

}  // namespace ostrel::testing
