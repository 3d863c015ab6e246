/* Windows only: a module that carries a test store of the launcher in its resources.
   The tests load it as data; it is never run. */
int main(void) { return 0; }
