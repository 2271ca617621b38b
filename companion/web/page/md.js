
// ---- Text helpers: durations and light markdown ----

// A duration for a line: "420ms", "3.2s", "14s", "2m5s"; nothing for a
// missing value.
function fmtDur(ms) {
  const n = Number(ms);
  if (ms === null || ms === undefined || ms === '' || !Number.isFinite(n)) return '';
  if (n < 950) return Math.round(n) + 'ms';
  if (n < 60000) return n < 9500 ? (Math.round(n / 100) / 10).toFixed(1) + 's' : Math.round(n / 1000) + 's';
  const minutes = Math.floor(n / 60000);
  return minutes + 'm' + Math.round((n - minutes * 60000) / 1000) + 's';
}

function escapeHtml(text) {
  return String(text ?? '').replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

// Set-aside pieces (code blocks, inline code, links) wait behind a marker
// that cannot come from the text: NUL is stripped from the source first.
const MD_MARK = '\u0000';
const MD_MARK_RE = /\u0000(\d+)\u0000/g;

// Inline markup of one escaped line or table cell.
function mdInline(line, kept) {
  const keep = (html) => { kept.push(html); return MD_MARK + (kept.length - 1) + MD_MARK; };
  let out = line.replace(/`([^`]+)`/g, (_, code) => keep('<code>' + code + '</code>'));
  out = out.replace(/\[([^\]]+)\]\(([^)\s]+)\)/g, (whole, label, url) => {
    if (!/^https?:/i.test(url)) return whole;
    return keep('<a href="' + url + '" target="_blank" rel="noopener noreferrer">' + mdEmphasis(label) + '</a>');
  });
  return mdEmphasis(out);
}
function mdEmphasis(text) {
  return text.replace(/~~([^~]+)~~/g, '<del>$1</del>').replace(/\*\*([^*]+)\*\*/g, '<strong>$1</strong>')
    .replace(/\*([^*\s][^*]*)\*/g, '<em>$1</em>');
}

const MD_TABLE_SEP = /^\s*\|?\s*:?-{3,}:?\s*(\|\s*:?-{3,}:?\s*)*\|?\s*$/;
function mdCells(row) {
  let text = row.trim();
  if (text.startsWith('|')) text = text.slice(1);
  if (text.endsWith('|')) text = text.slice(0, -1);
  return text.split('|').map((c) => c.trim());
}
function mdAlign(cell) {
  const c = cell.trim();
  if (c.startsWith(':') && c.endsWith(':')) return 'center';
  if (c.endsWith(':')) return 'right';
  return 'left';
}
function mdTable(head, sep, rows, kept) {
  const align = mdCells(sep).map(mdAlign);
  const cell = (tag, text, i) => `<${tag} style="text-align:${align[i] || 'left'}">${mdInline(text, kept)}</${tag}>`;
  let html = '<table><thead><tr>' + mdCells(head).map((c, i) => cell('th', c, i)).join('') + '</tr></thead><tbody>';
  for (const row of rows) html += '<tr>' + mdCells(row).map((c, i) => cell('td', c, i)).join('') + '</tr>';
  return html + '</tbody></table>';
}

// Light markdown to HTML. Everything is escaped before any markup is made,
// so nothing of the source can become an element or leave an attribute.
function mdLite(source) {
  const kept = [];
  let text = escapeHtml(String(source ?? '').replace(/\u0000/g, '')).replace(/\r\n?/g, '\n');
  text = text.replace(/```([A-Za-z0-9_+-]*)[^\S\n]*\n?([\s\S]*?)```/g, (_, lang, code) => {
    kept.push('<pre><code' + (lang ? ' data-lang="' + lang + '"' : '') + '>' + code.replace(/\n$/, '') + '</code></pre>');
    return '\n' + MD_MARK + (kept.length - 1) + MD_MARK + '\n';
  });
  const lines = text.split('\n');
  const blocks = []; // {block: html} | {line: html} | {blank: true}
  const isCode = (l) => /^\u0000\d+\u0000$/.test(l.trim());
  const isHeading = (l) => /^#{1,3} /.test(l);
  for (let i = 0; i < lines.length; i += 1) {
    const line = lines[i];
    if (!line.trim()) { blocks.push({ blank: true }); continue; }
    if (isCode(line)) { blocks.push({ block: line.trim() }); continue; }
    if (line.includes('|') && i + 1 < lines.length && MD_TABLE_SEP.test(lines[i + 1]) && lines[i + 1].includes('-')) {
      const rows = [];
      let j = i + 2;
      for (; j < lines.length; j += 1) {
        const next = lines[j];
        if (!next.trim() || isCode(next) || isHeading(next) || !next.includes('|')) break;
        if (next.trim().startsWith('|') || !rows.length) rows.push(next);
        else rows[rows.length - 1] += ' ' + next.trim();
      }
      blocks.push({ block: mdTable(line, lines[i + 1], rows, kept) });
      i = j - 1;
      continue;
    }
    const heading = /^(#{1,3}) (.*)$/.exec(line);
    if (heading) { blocks.push({ block: `<h${heading[1].length}>${mdInline(heading[2], kept)}</h${heading[1].length}>` }); continue; }
    if (/^\s*([-*_])(\s*\1){2,}\s*$/.test(line)) { blocks.push({ block: '<hr>' }); continue; }
    if (line.startsWith('&gt;')) {
      const quoted = [];
      for (; i < lines.length && lines[i].startsWith('&gt;'); i += 1) quoted.push(mdInline(lines[i].replace(/^&gt;\s?/, ''), kept));
      i -= 1;
      blocks.push({ block: '<blockquote>' + quoted.join('<br>') + '</blockquote>' });
      continue;
    }
    const listOf = (l) => (/^[-*] /.test(l) ? 'ul' : /^\d+\. /.test(l) ? 'ol' : '');
    const kind = listOf(line);
    if (kind) {
      const items = [];
      for (; i < lines.length && listOf(lines[i]) === kind; i += 1) {
        items.push('<li>' + mdInline(lines[i].replace(/^([-*]|\d+\.) /, ''), kept) + '</li>');
      }
      i -= 1;
      blocks.push({ block: `<${kind}>${items.join('')}</${kind}>` });
      continue;
    }
    blocks.push({ line: mdInline(line, kept) });
  }
  // Lines run together with line breaks; a blank line between them is a
  // paragraph break.
  let html = '';
  let para = [];
  let blanks = 0;
  const flush = () => { if (para.length) html += '<p>' + para.join('<br>') + '</p>'; para = []; };
  for (const b of blocks) {
    if (b.blank) { blanks += 1; continue; }
    if (b.block !== undefined) { flush(); html += b.block; blanks = 0; continue; }
    if (blanks) flush();
    blanks = 0;
    para.push(b.line);
  }
  flush();
  // Kept pieces may hold other kept pieces (a link label with code).
  for (let round = 0; round < 3 && html.includes(MD_MARK); round += 1) html = html.replace(MD_MARK_RE, (_, n) => kept[Number(n)] ?? '');
  return html;
}
