// The matches of a tags query as tree-sitter's WebAssembly build
// (web-tree-sitter) finds them: reads {"cases": [{"wasm", "query", "text"}]}
// on standard input and prints {"results": [[[[name, start row, start
// column, end row, end column, text], ...], ...], ...]}: per case, per
// match (after the text predicates), its captures.
//   node tags_peer.mjs <node_modules folder>
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import path from 'node:path';

const modules = process.argv[2];
const require = createRequire(path.join(modules, 'noop.js'));
const { Parser, Language, Query } = require('web-tree-sitter');

const input = JSON.parse(readFileSync(0, 'utf8'));
await Parser.init();
const results = [];
for (const c of input.cases) {
  const language = await Language.load(path.join(modules, c.wasm));
  const parser = new Parser();
  parser.setLanguage(language);
  const tree = parser.parse(c.text);
  const query = new Query(language, c.query);
  results.push(query.matches(tree.rootNode).map((m) => m.captures.map((k) => [
    k.name, k.node.startPosition.row, k.node.startPosition.column, k.node.endPosition.row,
    k.node.endPosition.column, k.node.text,
  ])));
  query.delete();
  tree.delete();
  parser.delete();
}
process.stdout.write(JSON.stringify({ results }));
