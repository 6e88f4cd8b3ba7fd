/* A real, small Windows program whose version resource comes from the build, for publishing. */
int main(void)
{
    return 0;
}
