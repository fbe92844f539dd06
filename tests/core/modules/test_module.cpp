// Exports one function and one variable with known values.

extern "C" {

__attribute__((visibility("default"))) int vornixTestModuleAnswer() { return 42; }

__attribute__((visibility("default"))) extern const char vornixTestModuleName[] = "test module";
}
