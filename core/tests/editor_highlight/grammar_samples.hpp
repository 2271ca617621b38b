// One small, valid sample per grammar, with the root node kind its grammar
// gives and, for the grammars the query engine serves, one token that the
// grammar's highlights query colours and the highlight name whose colour it
// takes. Shared by the grammar table tests and the peer test.
#pragma once

#include <string_view>
#include <vector>

#include "code/grammar.hpp"

namespace vessarin::testing {

struct GrammarSample {
  code::Grammar grammar;
  std::string_view language_id;  // an id that maps to the grammar
  std::string_view root_kind;
  std::string_view text;
  std::string_view token;           // a highlighted token of `text` ("" for none checked)
  std::string_view highlight_name;  // the HIGHLIGHT_NAMES entry whose colour `token` takes
};

inline const std::vector<GrammarSample>& grammar_samples() {
  using code::Grammar;
  static const std::vector<GrammarSample> samples = {
      {Grammar::C, "c", "translation_unit",
       "#include <stdio.h>\n/* entry */\nint main(void) {\n  printf(\"hi\\n\");\n  return 0;\n}\n", "return",
       "keyword"},
      {Grammar::Cpp, "cpp", "translation_unit",
       "namespace app {\nclass Box {\n public:\n  virtual ~Box() = default;\n};\n}  // namespace app\n"
       "auto f = [](int x) { return x + 1; };\n",
       "virtual", "keyword"},
      {Grammar::Css, "css", "stylesheet", "/* page */\nbody > .main {\n  color: #fff;\n  margin: 0 auto;\n}\n",
       "color", "property"},
      {Grammar::Go, "go", "source_file",
       "package main\n\nimport \"fmt\"\n\n// main prints.\nfunc main() {\n\tfmt.Println(\"hi\", 42)\n}\n", "func",
       "keyword"},
      {Grammar::JavaScript, "js", "program",
       "// greet\nconst greet = (name) => `hi ${name}`;\nclass A extends B { m() { return this.x; } }\n",
       "const", "keyword"},
      {Grammar::TypeScript, "ts", "program",
       "interface Point { x: number; y?: string }\nexport function f(p: Point): void {\n  const n = 1;\n}\n",
       "interface", "keyword"},
      {Grammar::Tsx, "tsx", "program",
       "type P = { name: string };\nexport const C = (p: P) => <div className=\"a\">{p.name}</div>;\n", "type",
       "keyword"},
      {Grammar::Python, "py", "module",
       "import os\n\n\ndef main(path: str) -> None:\n    \"\"\"Docs.\"\"\"\n    print(os.path.join(path, 'x'))\n",
       "def", "keyword"},
      {Grammar::Rust, "rs", "source_file",
       "// entry\nfn main() {\n    let s = \"a\\nb\";\n    println!(\"{}\", s);\n}\n", "fn", "keyword"},
      {Grammar::Json, "json", "document", "{\n  \"name\": \"x\",\n  \"n\": [1, 2.5, true, null]\n}\n", "2.5",
       "number"},
      {Grammar::Toml, "toml", "document", "# config\n[package]\nname = \"app\"\nversion = 3\n", "3", "number"},
      {Grammar::Yaml, "yaml", "stream", "# list\nitems:\n  - name: one\n    count: 2\n", "2", "number"},
      {Grammar::Bash, "sh", "program", "#!/bin/sh\n# run\nif [ -n \"$1\" ]; then\n  echo \"$1\"\nfi\n", "if",
       "keyword"},
      {Grammar::Html, "html", "document",
       "<!DOCTYPE html>\n<html>\n<body class=\"x\">\n<p>Hi</p>\n<script>let a = 1;</script>\n</body>\n</html>\n",
       "", ""},
      {Grammar::Markdown, "md", "document", "# Title\n\nSome *text* here.\n\n```rust\nfn main() {}\n```\n", "", ""},
      {Grammar::MarkdownInline, "markdown_inline", "inline", "Some *emphasis*, `code` and a [link](http://x).",
       "", ""},
  };
  return samples;
}

}  // namespace vessarin::testing
