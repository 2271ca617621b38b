// Frames server-sent-event byte streams with the eventsource-parser package, as
// a second, independent framer to compare ours against.
// Input (stdin): {"cases": [{"pieces": ["<base64>", ...]}, ...]}
// Output (stdout): {"results": [[{"event": "...", "data": "..."}, ...], ...]}
// argv[2]: the node_modules folder that holds eventsource-parser.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const modules = process.argv[2];
const { createParser } = await import(pathToFileURL(join(modules, 'eventsource-parser', 'dist', 'index.js')).href);

const input = JSON.parse(readFileSync(0, 'utf8'));
const results = [];
for (const c of input.cases) {
  const events = [];
  const parser = createParser({
    onEvent(e) {
      events.push({ event: e.event === undefined ? 'message' : e.event, data: e.data });
    },
  });
  // Bytes are decoded as a stream, so a character cut between two reads is
  // joined again, exactly as a network reader must do.
  const decoder = new TextDecoder('utf-8', { fatal: false, ignoreBOM: true });
  for (const piece of c.pieces) {
    parser.feed(decoder.decode(Buffer.from(piece, 'base64'), { stream: true }));
  }
  parser.feed(decoder.decode());
  // The end of the stream completes a last line and dispatches a last event
  // even when the server sent no blank line after it.
  parser.feed('\n\n');
  results.push(events);
}
process.stdout.write(JSON.stringify({ results }));
