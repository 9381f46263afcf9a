// The shell as tests run it: the shipped run routine with the test hooks switched on
// from the environment. Built beside the tests, never staged with the application.
#include "lib/run_app.hpp"
#include "test_hooks_from_env.hpp"

int main(int argc, char** argv) {
  ovtest::apply_test_hooks_from_env();
  ov::run_app(argc, argv);
}
