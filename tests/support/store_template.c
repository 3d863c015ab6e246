/* Windows only: the empty module that the tests' own stores are written into
   (tests/support/test_store_win32.cpp). It is loaded as data, never run. */
int main(void) { return 0; }
