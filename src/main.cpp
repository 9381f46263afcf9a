/*
 * Program entry: hands the arguments to run_app, which never returns.
 */
#include "lib/run_app.hpp"

int main(int argc, char** argv) { ov::run_app(argc, argv); }
