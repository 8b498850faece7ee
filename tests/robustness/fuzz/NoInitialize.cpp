// For targets that need no set-up before the first input.
extern "C" int LLVMFuzzerInitialize (int*, char***) { return 0; }
