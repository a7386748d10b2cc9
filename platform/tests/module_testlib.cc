// A tiny library for the module tests: one plain export and one decorated
// export in the form our libraries use ('$' where the old name had '@').
extern "C" {
__attribute__((visibility("default"))) int module_test_plain() {
    return 42;
}
__attribute__((visibility("default"))) int module_test_add(int a, int b) __asm__("_module_test_add$8");
int module_test_add(int a, int b) {
    return a + b;
}
}
