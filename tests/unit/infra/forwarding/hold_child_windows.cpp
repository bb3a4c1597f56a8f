// A program that does nothing but stay alive until it is killed: whatever
// handles it inherited stay open with it.
#include <windows.h>

int main() {
  ::Sleep(INFINITE);
  return 0;
}
