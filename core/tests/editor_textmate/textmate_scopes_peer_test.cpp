// Our TextMate engine's scopes against vscode-textmate over vscode-oniguruma,
// run by node on the same grammar files of the built-in set: for fixtures of
// Java, Ruby, SQL and eight more languages, every character of every line
// must lie in the same scopes.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/textmate/textmate.hpp"
#include "editor/textmate/textmate_grammars.hpp"
#include "platform/process.hpp"
#include "support/peers.hpp"
#include "support/test_env.hpp"

namespace vessarin::editor::textmate {
namespace {

using Json = nlohmann::json;

// One grammar's scope name with the lines to run through it. The lines are tokenized in order with
// one carried state, so they form a single document and not separate samples.
struct Fixture {
  const char* scope;
  std::vector<std::string> lines;
};

// ASCII only: vscode-textmate counts UTF-16 units, we count bytes.
std::vector<Fixture> peer_fixtures() {
  // Many fixtures hold constructs that stay open across lines, such as the Java block comment, the
  // Ruby and PHP heredocs and the Lua long string. Their opening and closing lines must stay
  // together and in order: dropping "EOT;" from the PHP fixture, for example, would leave the code
  // after it inside the heredoc. Each fixture also has to be rich enough to pass the scope count
  // at the end of the test.
  return {
      {"source.java",
       {"package org.example.app;", "", "import java.util.*;", "import static java.lang.Math.max;", "",
        "/**", " * A counter with a {@link List} of names.", " * @param <T> the item", " */",
        "@SuppressWarnings(\"unchecked\")", "public final class Counter<T extends Comparable<T>> implements Runnable {",
        "    private static final int LIMIT = 0x1F + 3_000 + 1.5e3f;", "    protected List<String> names = new ArrayList<>();",
        "    // a line comment", "    @Override", "    public void run() {",
        "        for (int i = 0; i < LIMIT; i++) { names.add(\"n\\t\" + i); }",
        "        Runnable r = () -> System.out.println('c');", "        if (names.isEmpty() && !false) return;",
        "        String s = switch (LIMIT) { case 1 -> \"one\"; default -> null; };",
        "        /* block", "           comment */ int[] a = new int[] {1, 2};", "    }",
        "    <U> U map(java.util.function.Function<T, U> f, T t) throws Exception { return f.apply(t); }", "}"}},
      {"source.ruby",
       {"# frozen_string_literal: true", "require 'set'", "", "module Shop", "  class Cart < Base",
        "    attr_reader :items, :total", "    LIMIT = 10", "", "    def initialize(items = [], **opts)",
        "      @items = items.map { |i| i.to_s.upcase }", "      @total = opts.fetch(:total, 0.5e2)",
        "      text = <<~SQL", "        SELECT * FROM carts WHERE id = #{id}", "      SQL", "    end", "",
        "    def add(item) = @items << item", "", "    def self.empty?", "      /^\\s*$/.match?(\"x #{1 + 2} y\")",
        "    end", "", "    private", "", "    def check!", "      raise ArgumentError, \"too many\" if @items.size > LIMIT",
        "      %w[a b c].each do |w|", "        puts :\"sym_#{w}\", 'single \\' quote'", "      end", "    end",
        "  end", "end"}},
      {"source.kotlin",
       {"package a.b", "import kotlin.math.*", "/** doc */", "data class P(val x: Int = 0x1F, var y: String? = null) {",
        "    fun f(k: Int): String = \"v=${x + k} $y\\n\"", "    companion object { const val N = 3L }",
        "    override fun toString() = when (x) { in 1..2 -> \"a\"; else -> \"b\" }", "}", "// end"}},
      {"source.lua",
       {"local t = { a = 1, [\"b\"] = 2.5e3 }", "-- comment", "--[[ long", "comment ]]",
        "function M.f(x, ...) return x and #t or nil end", "local s = [[raw", "string]] .. 'q\\'q'",
        "for i = 1, 10 do print(i) end"}},
      {"source.php",
       {"<?php", "namespace App\\Http;", "use Foo\\Bar as Baz;", "/** @var int $x */",
        "final class C extends B implements I {", "    public function f(int $a = 1, ?string ...$r): array {",
        "        $s = \"v {$a} $r[0]\" . 'x' . <<<EOT", "text $a", "EOT;", "        return [1 => true, 'k' => null];",
        "    }", "}"}},
      {"source.cs",
       {"using System;", "namespace N {", "  [Obsolete(\"x\")]", "  public sealed class C<T> : IDisposable where T : new() {",
        "    private readonly int _x = 0x1F;", "    public string S => $\"v={_x,5} {{}}\";",
        "    public void Dispose() { var y = @\"a\\b\"; if (y is null) return; }", "    // c", "  }", "}"}},
      {"source.perl",
       {"use strict; use warnings;", "my %h = (a => 1, 'b' => 2.5);", "sub f { my ($x, @r) = @_; return $x =~ s/a+/b/gr; }",
        "print <<\"END\";", "text $h{a}", "END", "# comment", "if ($x eq \"y\") { die \"no\" unless -e $f; }"}},
      {"source.swift",
       {"import Foundation", "/// doc", "@MainActor final class V: NSObject, Codable {",
        "    private(set) var n: Int? = 0x1F", "    func f(_ a: [String: Int], b: Double = 1.5e3) async throws -> Bool {",
        "        let s = \"v=\\(a.count) \\u{1F600}\"", "        guard let m = n else { return false }", "        return m > 2",
        "    }", "}"}},
      {"source.powershell",
       {"# comment", "<# block", "#>", "function Get-Thing { param([string]$Name = 'x', [int]$N = 3)",
        "  $s = \"v $Name $($N + 1)\"", "  if ($N -gt 2 -and $true) { Write-Host $s -ForegroundColor Red }", "}"}},
      {"text.xml",
       {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<!-- comment -->", "<root xmlns:a=\"urn:a\">",
        "  <a:item id='1' name=\"x &amp; y\"/>", "  <![CDATA[ raw <text> ]]>", "</root>"}},
      {"source.makefile",
       {"# comment", "CC ?= gcc", "SRCS := $(wildcard src/*.c)", ".PHONY: all", "all: $(SRCS:.c=.o)",
        "\t$(CC) -o $@ $^ $(LDFLAGS)", "ifeq ($(OS),Linux)", "  X = 1", "endif"}},
      {"source.sql",
       {"-- carts and their items", "CREATE TABLE carts (", "  id INTEGER PRIMARY KEY,",
        "  name VARCHAR(40) NOT NULL DEFAULT 'none',", "  total DECIMAL(10, 2)", ");", "",
        "/* a block", "   comment */", "SELECT c.id, COUNT(*) AS n, SUM(i.price * 1.5) FROM carts c",
        "  LEFT JOIN items i ON i.cart_id = c.id", "WHERE c.name LIKE 'a%' AND c.total > 10",
        "GROUP BY c.id HAVING COUNT(*) > 2 ORDER BY n DESC;", "INSERT INTO carts (id, name) VALUES (1, 'it''s');",
        "UPDATE carts SET total = NULL WHERE id IN (SELECT cart_id FROM items);", "DROP TABLE IF EXISTS old_carts;"}},
  };
}

// One scope list per byte of the line.
using ByteScopes = std::vector<std::vector<std::string>>;

// Spreads tokens over the bytes they cover, so that two engines can be compared even when they cut
// a line differently. Tokens 0-2 and 2-5 with equal scopes give the same result as one token 0-5.
// A byte that no token covers keeps an empty list, which shows up as a difference if the other
// side has scopes there.
ByteScopes per_byte(std::size_t length, const std::vector<Token>& tokens) {
  ByteScopes out(length);
  for (const Token& t : tokens) {
    // The end is exclusive. The second bound cuts off a token that reaches past the line, which
    // would otherwise write beyond the vector.
    for (std::size_t i = t.start; i < t.end && i < length; ++i) out[i] = t.scopes;
  }
  return out;
}

// Sends the grammar files and all fixtures to one node process, then tokenizes the same lines here
// and compares byte by byte. Results are matched purely by position: results[c][l] belongs to line
// l of fixture c, so both sides must keep the order of the fixtures and of their lines.
TEST(TextMateScopesPeer, SameScopesAsVscodeTextmate) {
  REQUIRE_PEER("node");
  const std::filesystem::path modules = vessarin::testing::npm_dir();
  ASSERT_TRUE(std::filesystem::exists(modules / "vscode-textmate"))
      << "vscode-textmate is missing from " << modules << "; run scripts/deps";

  const GrammarSet& set = GrammarSet::builtin();
  Json grammars = Json::array();
  for (const GrammarEntry& entry : set.entries()) {
    // Plain text is not looked up among the tm-grammars files. All other entries are sent, not
    // just those with a fixture, so that a grammar which includes another scope can find it in the
    // peer as well.
    if (entry.name == kPlainTextName) continue;
    // The entry name doubles as the file name: "java" becomes tm-grammars/grammars/java.json.
    // Renaming an entry therefore breaks this path.
    grammars.push_back((modules / "tm-grammars/grammars" / (entry.name + ".json")).string());
  }
  const std::vector<Fixture> fixtures = peer_fixtures();
  Json cases = Json::array();
  for (const Fixture& f : fixtures) cases.push_back(Json{{"scope", f.scope}, {"lines", f.lines}});

  platform::ProcessSpec spec;
  spec.argv = {"node",
               (vessarin::testing::source_dir() / "core/tests/editor_textmate/textmate_scopes_peer.mjs").string(),
               modules.string()};
  spec.stdin_payload = Json{{"grammars", grammars}, {"cases", cases}}.dump();
  // The limit covers the whole run, with the loading of the grammars and all fixtures, since node
  // is started only once.
  spec.timeout = std::chrono::seconds(120);
  auto run = platform::run_process(spec);
  // This tells whether the process could be run at all; the next check looks at how it ended and
  // shows its stderr.
  ASSERT_TRUE(run.ok());
  ASSERT_TRUE(run->success()) << run->stderr_text;
  // With exceptions turned off, bad output gives a discarded value, so the next check can fail
  // with the start of that output instead of a thrown parse error.
  Json parsed = Json::parse(run->stdout_text, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << run->stdout_text.substr(0, 500);
  // Only the number of fixtures is checked here. A line absent from the results reads as null and
  // yields no tokens, so it fails in the byte comparison below unless the line is empty.
  ASSERT_EQ(parsed["results"].size(), fixtures.size());

  for (std::size_t c = 0; c < fixtures.size(); ++c) {
    const Fixture& f = fixtures[c];
    SCOPED_TRACE(f.scope);
    std::unique_ptr<Grammar> grammar = Grammar::create(set.registry(), f.scope);
    ASSERT_NE(grammar, nullptr);
    // The state is created once per fixture and updated by each tokenize_line call. Creating it
    // inside the line loop would lose every open comment, heredoc or block.
    ParseState state = grammar->initial_state();
    // Counts bytes that carry more than the root scope, summed over the fixture. Despite the name,
    // it does not count different scopes.
    std::size_t distinct_scopes = 0;
    for (std::size_t l = 0; l < f.lines.size(); ++l) {
      const std::string& line = f.lines[l];
      // The cast matters where char is signed: a byte such as 0xC3 would otherwise be negative and
      // pass the check.
      for (char ch : line) ASSERT_LT(static_cast<unsigned char>(ch), 0x80) << line;
      LineResult ours = grammar->tokenize_line(line, state);
      EXPECT_FALSE(ours.error) << line;
      // Each peer token arrives as an array of start, end and scope list, and is turned into our
      // Token so that both sides go through per_byte.
      std::vector<Token> theirs_tokens;
      for (const Json& t : parsed["results"][c][l]) {
        theirs_tokens.push_back(
            Token{t[0].get<std::size_t>(), t[1].get<std::size_t>(), t[2].get<std::vector<std::string>>()});
      }
      const ByteScopes mine = per_byte(line.size(), ours.tokens);
      const ByteScopes theirs = per_byte(line.size(), theirs_tokens);
      for (std::size_t i = 0; i < line.size(); ++i) {
        if (mine[i].size() > 1) ++distinct_scopes;
        // The whole list is compared, outermost scope first, so a difference in nesting or order
        // fails even if the innermost scope agrees.
        if (mine[i] != theirs[i]) {
          ADD_FAILURE() << "line " << l << " \"" << line << "\" at byte " << i << ": ours "
                        << Json(mine[i]).dump() << ", theirs " << Json(theirs[i]).dump();
          // One report per line is enough, since a shifted token would repeat it for many bytes.
          // The following lines are still compared, because our state does not depend on the
          // comparison.
          break;
        }
      }
    }
    // The fixture exercises the grammar, not only its root scope.
    EXPECT_GT(distinct_scopes, 50u);
  }
}

}  // namespace
}  // namespace vessarin::editor::textmate
