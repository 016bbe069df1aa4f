// A shared library beside the test program that is no server: side-by-side activation must
// leave it unopened (the tests check that it is never loaded).
extern "C" __attribute__((visibility("default"))) int BystanderValue()
{
    return 1;
}
