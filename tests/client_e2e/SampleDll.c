/* A DLL for the 32-bit x86 machine type: a complete image that must never be delivered. */
__declspec(dllexport) int SampleDllAnswer(void)
{
    return 42;
}
