/*
 * Tests list_entries, which reads either the dictionary or the snippets table from the fixture's
 * real store, and the JSON form of Entry. SetUp inserts rows whose ids run against their created
 * times, so a listing ordered by id would show up as wrong. Every listing must come back newest
 * created first.
 */
#include <gtest/gtest.h>

#include "core/store/entries.h"
#include "store_fixture.h"

namespace orvale {
namespace {

using testing::StoreFixture;

class ListEntries : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    // Ids out of `created` order, as an update that keeps `created` leaves them.
    exec(R"(INSERT INTO dictionary(id,phrase,replacement,created) VALUES
      (1,'Kubernetes','',300), (2,'gonna','going to',100), (3,'Orvale','',200))");
    exec(R"(INSERT INTO snippets(id,phrase,replacement,created) VALUES
      (1,'my address','1 Main St',10), (2,'sig','Best, Ana',20))");
  }
};

TEST_F(ListEntries, KindChoosesTheTableNewestFirst) {
  const std::vector<Entry> dictionary = {{1, "Kubernetes", ""}, {3, "Orvale", ""}, {2, "gonna", "going to"}};
  const std::vector<Entry> snippets = {{2, "sig", "Best, Ana"}, {1, "my address", "1 Main St"}};
  struct Case {
    const char* kind;
    const std::vector<Entry>& expected;
  } cases[] = {
      {"snippets", snippets},       {"Snippets", dictionary},  {"snippet", dictionary},
      {"", dictionary},             {"dictionary", dictionary}, {"snippets ", dictionary},
      {"snippets; DROP TABLE x", dictionary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("kind '") + c.kind + "'");
    auto entries = list_entries(state, c.kind);
    ASSERT_TRUE(entries.ok()) << entries.message();
    EXPECT_EQ(*entries, c.expected);
  }
}

TEST_F(ListEntries, UnreadableRowsAreLeftOut) {
  // Row 4 has a blob phrase and row 5 a blob replacement, so both are dropped; row 6 stays. That
  // gives three earlier rows plus one, making 4.
  exec("INSERT INTO dictionary(id,phrase,replacement,created) VALUES(4,X'6869','',400), (5,'ok',X'00',500), "
       "(6,'fine',7,600)");
  auto entries = list_entries(state, "dictionary");
  ASSERT_TRUE(entries.ok());
  ASSERT_EQ(entries->size(), 4u);
  // A number stored in a text column is text.
  EXPECT_EQ(entries->front(), (Entry{6, "fine", "7"}));
}

TEST_F(ListEntries, DatabaseErrorIsReturned) {
  exec("DROP TABLE snippets");
  auto entries = list_entries(state, "snippets");
  ASSERT_FALSE(entries.ok());
  EXPECT_NE(entries.message().find("no such table: snippets"), std::string::npos);
  // The dictionary still lists, so the error on one table leaves the connection usable.
  EXPECT_TRUE(list_entries(state, "dictionary").ok());
}

TEST(EntryJson, KeysInDeclarationOrder) {
  OrderedJson json = Entry{3, "sig", "Best, Ana"};
  // The keys come out as id, phrase, replacement, with no spaces in the compact dump.
  EXPECT_EQ(dump_compact(json), R"({"id":3,"phrase":"sig","replacement":"Best, Ana"})");
}

}  // namespace
}  // namespace orvale
