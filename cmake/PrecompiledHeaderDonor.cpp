// The program that builds the precompiled header the test programs of one set of compile flags
// share (plv_reuse_pch in cmake/PrecompiledHeaders.cmake); it is linked but never run.
int main()
{
    return 0;
}
