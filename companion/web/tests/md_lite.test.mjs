// The page's text helpers on their own: light markdown and durations, run
// from the page's source file in a fresh script context.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const here = path.dirname(fileURLToPath(import.meta.url));
const source = readFileSync(path.join(here, '../page/md.js'), 'utf8');
const { mdLite, fmtDur } = vm.runInNewContext(source + '\n({ mdLite, fmtDur });');

test('light markdown', () => {
  const cases = [
    ['plain', '<p>plain</p>'],
    ['# One\n## Two\n### Three\n#### four', '<h1>One</h1><h2>Two</h2><h3>Three</h3><p>#### four</p>'],
    ['a **b** *c* ~~d~~ `e*f*`', '<p>a <strong>b</strong> <em>c</em> <del>d</del> <code>e*f*</code></p>'],
    ['see [docs](https://x.test/a?b=1&c=2)',
      '<p>see <a href="https://x.test/a?b=1&amp;c=2" target="_blank" rel="noopener noreferrer">docs</a></p>'],
    ['[x](ftp://x.test) [y](/local)', '<p>[x](ftp://x.test) [y](/local)</p>'],
    ['```js\nlet a = 1 < 2;\n```\nafter', '<pre><code data-lang="js">let a = 1 &lt; 2;</code></pre><p>after</p>'],
    ['```\n**not bold**\n```', '<pre><code>**not bold**</code></pre>'],
    ['| a | b | c |\n|:---|:---:|---:|\n| 1 | 2 | 3 |\n| 4 | 5\ncontinued | 6 |\n\nend',
      '<table><thead><tr><th style="text-align:left">a</th><th style="text-align:center">b</th><th style="text-align:right">c</th>'
      + '</tr></thead><tbody><tr><td style="text-align:left">1</td><td style="text-align:center">2</td>'
      + '<td style="text-align:right">3</td></tr><tr><td style="text-align:left">4</td><td style="text-align:center">5 continued</td>'
      + '<td style="text-align:right">6</td></tr></tbody></table><p>end</p>'],
    ['a | b\n--- | ---\n**x** | y\n# h',
      '<table><thead><tr><th style="text-align:left">a</th><th style="text-align:left">b</th></tr></thead><tbody>'
      + '<tr><td style="text-align:left"><strong>x</strong></td><td style="text-align:left">y</td></tr></tbody></table><h1>h</h1>'],
    ['- one\n- two\n* three\n\n1. first\n2. second', '<ul><li>one</li><li>two</li><li>three</li></ul><ol><li>first</li><li>second</li></ol>'],
    ['> quoted\n> more\n\nnext', '<blockquote>quoted<br>more</blockquote><p>next</p>'],
    ['above\n---\n***\nbelow', '<p>above</p><hr><hr><p>below</p>'],
    ['one\ntwo\n\n\nthree', '<p>one<br>two</p><p>three</p>'],
    ['', ''],
  ];
  for (const [input, want] of cases) assert.equal(mdLite(input), want, JSON.stringify(input));
});

test('light markdown never lets markup of the text through', () => {
  const cases = [
    ['<img src=x onerror=alert(1)>', '<p>&lt;img src=x onerror=alert(1)&gt;</p>'],
    ['[x](javascript:alert(1))', '<p>[x](javascript:alert(1))</p>'],
    ['[x](JavaScript:alert(1))', '<p>[x](JavaScript:alert(1))</p>'],
    ['[x](https://a.test/"onmouseover="alert(1))', '<p><a href="https://a.test/&quot;onmouseover=&quot;alert(1" target="_blank" '
      + 'rel="noopener noreferrer">x</a>)</p>'],
    ['```"><script>x</script>\ncode\n```', '<pre><code>&quot;&gt;&lt;script&gt;x&lt;/script&gt;\ncode</code></pre>'],
    ['a\u00000\u0000b', '<p>a0b</p>'],
    ['| <b> | x |\n| --- | --- |\n| <i> | y |', '<table><thead><tr><th style="text-align:left">&lt;b&gt;</th><th style="text-align:left">x</th>'
      + '</tr></thead><tbody><tr><td style="text-align:left">&lt;i&gt;</td><td style="text-align:left">y</td></tr></tbody></table>'],
  ];
  for (const [input, want] of cases) {
    const html = mdLite(input);
    assert.equal(html, want, JSON.stringify(input));
    assert.doesNotMatch(html, /<(img|script|i|b)[\s>]/);
  }
});

test('durations', () => {
  const cases = [[420, '420ms'], [949, '949ms'], [950, '1.0s'], [3200, '3.2s'], [9499, '9.5s'], [9500, '10s'], [14_000, '14s'],
    [59_999, '60s'], [60_000, '1m0s'], [125_000, '2m5s'], [undefined, ''], [null, ''], [NaN, ''], [Infinity, ''], ['x', '']];
  for (const [ms, want] of cases) assert.equal(fmtDur(ms), want, String(ms));
});
