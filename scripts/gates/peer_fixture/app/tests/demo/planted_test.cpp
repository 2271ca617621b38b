// Planted faults for check_peer_lookups.py: two ways a test passes without its program.
TEST(Planted, SkipsOnItsOwn) {
  if (run_command("command -v convert").empty()) GTEST_SKIP() << "convert is not installed";
}

TEST(Planted, LeavesOutAGuardedBlock) {
  if (!vt::missing_peer("tesseract")) {
    EXPECT_TRUE(read_the_picture());
  }
}

TEST(Fine, HandsTheCaseOn) {
  if (auto why = vt::missing_peer("curl")) PEER_UNAVAILABLE(*why);
  REQUIRE_PEER("jq");
  // if (find_program("x")) is only a comment here.
}
