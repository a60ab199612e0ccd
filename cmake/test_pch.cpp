// The program that precompiles GoogleTest and gMock for every test program
// (talvex_test_pch in cmake/TalvexHelpers.cmake); it does nothing itself.
int main() {
    return 0;
}
