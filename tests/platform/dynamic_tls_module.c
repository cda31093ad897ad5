// Loaded with dlopen by the leak checker's test: thread-local data of a library loaded at run time
// lives in a block that the C library allocates on each thread's first use.
__thread long qv_dynamic_tls_value[3];

long* qv_dynamic_tls_touch(void) {
    qv_dynamic_tls_value[0] = 1;
    return qv_dynamic_tls_value;
}
