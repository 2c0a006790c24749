/* Gives the library loading tests one variable and one function to find. */
int zel_probe_value = 42;
int zel_probe_answer(void) { return 7; }
