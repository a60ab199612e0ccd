// The translation unit that precompiles GoogleTest and gMock for every test
// program (talvex_test_pch in cmake/TalvexHelpers.cmake).
