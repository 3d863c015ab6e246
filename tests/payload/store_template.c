/* Windows only: the empty module that the payload tests' stores are written into
   (tests/payload/test_store_win32.cpp). It is loaded as data, never run. */
int main(void) {
    return 0;
}
