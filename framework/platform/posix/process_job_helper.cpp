// `ovfw-job`: the guardian of kill-on-close jobs, installed beside the executable so a
// job starts in a few milliseconds instead of loading the whole application again.
namespace fw::process::detail {
int job_guardian_main(int argc, char** argv);
}

int main(int argc, char** argv) { return fw::process::detail::job_guardian_main(argc, argv); }
