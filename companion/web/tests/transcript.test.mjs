// The transcript against a scripted desk: streams, tool groups and single
// nodes, Bash cards, questions, cards, the run summary and its file viewer,
// and events carrying hostile or missing fields.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { peerSkip, waitFor } from './harness.mjs';
import { entries, indicator, playEvents, received, scriptedDesk, standInSuite } from './stand_in.mjs';

const skip = peerSkip();
const FOCUS_OFF = () => localStorage.setItem('halvicor_focus_mode', '0');

describe('phone transcript', { skip }, () => {
  const suite = standInSuite();

  async function linked({ focus = true, clock = false } = {}) {
    const page = await suite.freshPage({ clock, init: focus ? null : FOCUS_OFF });
    const desk = await scriptedDesk(page, /\/watch/);
    await page.goto(suite.origin.origin + '/');
    await waitFor(async () => (await indicator(page)) === 'live', 'live');
    return { page, desk };
  }
  const play = playEvents;
  const q = (page, selector) => page.evaluate((s) => [...document.querySelectorAll(s)].map((n) => n.textContent), selector);

  test('focus mode leaves out recalls, usage and bookkeeping; outside it they show', async () => {
    const events = [['RunStart', { established: true }], ['Recalled', [{ a: 1 }, { b: 2 }, { c: 3 }]],
      ['Usage', { prompt_tokens: 10, completion_tokens: 5, total_tokens: 15 }], ['Text', 'Lesson recorded: keep tests short']];
    const focused = await linked();
    assert.deepEqual(await play(focused.page, focused.desk, events), ['Working on the task…']);
    assert.equal(await focused.page.evaluate(() => state.brainBadge), 3);
    await focused.page.context().close();
    const full = await linked({ focus: false });
    assert.deepEqual(await play(full.page, full.desk, events),
      ['◎ recalled 3 memories', '∑ ↑10 ↓5 Σ15', 'Lesson recorded: keep tests short']);
    await full.page.context().close();
  });

  test('streamed text is one paragraph rendered as light markdown; thinking is a folded block', async () => {
    const { page, desk } = await linked({ focus: false });
    const shown = await play(page, desk, [['RunStart', { established: true }], ['Reasoning', 'consider '], ['Reasoning', 'it'],
      ['Text', 'Hello **wor'], ['Text', 'ld**\n\n- a\n- b'], ['Text', '\n\n```\nx\n\ny'], ['Text', '\n```\n\nend']]);
    assert.equal(shown.length, 2);
    assert.match(shown[0], /^▸ Thought · \d+ms|^▸ Thought · [\d.]+s/);
    assert.equal(await page.evaluate(() => document.querySelector('.think-body').textContent), 'consider it');
    const html = () => page.evaluate(() => [...document.querySelectorAll('[data-kind="assistant"] .body > *')].map((n) => n.innerHTML));
    // Each piece renders only the text after the last blank line outside a
    // code block; a block open across a blank line stays in the tail.
    assert.deepEqual(await html(), ['<p>Hello <strong>world</strong></p><ul><li>a</li><li>b</li></ul><pre><code>x\n\ny</code></pre>',
      '<p>end</p>']);
    assert.equal(await page.evaluate(() => view.lastAgentReply), 'Hello **world**\n\n- a\n- b\n\n```\nx\n\ny\n```\n\nend');
    await page.context().close();
  });

  test('a restored chat whose last entry is a paragraph takes more text into it', async () => {
    const { page, desk } = await linked({ focus: false });
    const sessions = (seq) => ['Sessions', [{ seq, label: `c${seq}`, running: true, active: true }]];
    await play(page, desk, [['Projects', [{ name: 'P', root: '/p', active: true }]], sessions(1), ['RunStart', { established: true }]]);
    desk.event('Text', 'one **t');
    await waitFor(async () => (await entries(page)).includes('one **t'), 'the paragraph');
    desk.event(...sessions(2));
    desk.event(...sessions(1));
    desk.event('Text', 'wo**');
    await waitFor(async () => (await entries(page)).includes('one two'), 'the paragraph went on');
    assert.equal(await page.evaluate(() => document.querySelectorAll('[data-kind="assistant"]').length), 1);
    await page.context().close();
  });

  test('reads and a grep form one group; a line in between splits it', async () => {
    const { page, desk } = await linked({ focus: false });
    await play(page, desk, [['RunStart', { established: true }], ['ToolStart', { id: 'r1', name: 'Read', summary: 'Read a.c' }],
      ['ToolStart', { id: 'r2', name: 'Read', summary: 'Read b.c' }], ['ToolStart', { id: 'g1', name: 'Grep', summary: 'Grep main' }]]);
    assert.deepEqual(await q(page, '.group-head .label'), ['Searching workspace · 2 reads · 1 grep']);
    await play(page, desk, [['ToolDone', { id: 'r1', ok: true, result: 'x' }], ['ToolDone', { id: 'r2', ok: true, result: 'x' }],
      ['ToolDone', { id: 'g1', ok: false, result: 'bad' }], ['Notice', 'between'],
      ['ToolStart', { id: 'r3', name: 'Read', summary: 'Read c.c' }]]);
    const labels = await q(page, '.group-head .label');
    assert.equal(labels.length, 2);
    assert.match(labels[0], /^Searched workspace · \d+ms · 2 reads · 1 grep$/);
    assert.equal(labels[1], 'Searching workspace · 1 read');
    assert.equal(await page.evaluate(() => document.querySelector('[data-kind="tools"]').dataset.dot), 'err');
    await page.context().close();
  });

  test('single tool nodes, progress lines and a delegate group', async () => {
    const { page, desk } = await linked({ focus: false });
    await play(page, desk, [['RunStart', { established: true, agent: 'Builder' }],
      ['ToolStart', { id: 'e1', name: 'Write', summary: 'Write src/x.c' }],
      ...[1, 2, 3, 4, 5].map((n) => ['SubProgress', { id: 'e1', label: `step ${n}` }]),
      ['ToolDone', { id: 'e1', ok: true, result: 'written' }],
      ['ToolStart', { id: 'm1', name: 'mcp__docs', summary: 'mcp__docs lookup lookup api' }], ['ToolDone', { id: 'm1', ok: true, result: 'r' }],
      ['ToolStart', { id: 'd1', name: 'Delegate', summary: 'Delegate → Scout: map' }],
      ['ToolStart', { id: 'd2', name: 'Delegate', summary: 'Delegate -> Reviewer: check' }], ['ToolDone', { id: 'd1', ok: true, result: 'mapped' }]]);
    const nodes = await page.evaluate(() => [...document.querySelectorAll('[data-kind="tool"]')].map((n) => ({
      dot: n.dataset.dot, glyph: n.querySelector('.glyph').dataset.glyph, preview: n.querySelector('.preview').textContent,
      open: !n.querySelector('.result').hidden, body: n.querySelector('.result').textContent })));
    assert.deepEqual(nodes, [
      { dot: 'ok', glyph: 'pencil', preview: 'src/x.c', open: true, body: '↳ step 2↳ step 3↳ step 4↳ step 5written' },
      { dot: 'ok', glyph: 'plug', preview: 'lookup api', open: false, body: 'r' },
    ]);
    assert.equal(await page.evaluate(() => state.agent), 'Builder');
    assert.deepEqual(await q(page, '.group-head .label'), ['Consulting specialists · Scout, Reviewer']);
    assert.deepEqual(await q(page, '.group-head .faces .face'), ['S', 'R']);
    assert.deepEqual(await q(page, '[data-kind="report"] .what'), ['Scout finished a report']);
    await page.context().close();
  });

  test('Bash results become Bash cards', async () => {
    const { page, desk } = await linked({ focus: false });
    const bash = async (id, result, ok = true) => {
      await play(page, desk, [['ToolStart', { id, name: 'Bash', summary: 'Bash $ make' }], ['ToolDone', { id, ok, result }]]);
      return page.evaluate((i) => {
        const cards = document.querySelectorAll('.bash');
        const c = cards[cards.length - 1];
        const badge = c.querySelector('.badge');
        return { head: c.querySelector('.bash-head').textContent, badge: badge ? [badge.textContent, badge.dataset.ok] : null,
          count: c.querySelector('.count').textContent, mode: c.querySelector('.mode').textContent,
          note: c.querySelector('.note').textContent, lines: [...c.querySelectorAll('.out .line')].map((l) => l.textContent),
          cmd: c.querySelector('.cmd')?.textContent, open: !c.closest('.result').hidden, i };
      }, id);
    };
    let card = await bash('b1', '$ make\nstdout:\nok\n[exit 2]');
    assert.match(card.head, /^▾Bash/);
    assert.deepEqual([card.badge, card.count, card.mode, card.lines, card.cmd, card.open],
      [['exit 2', '0'], '1 line', 'full output', ['ok'], '$ make', true]);
    card = await bash('b2', '$ make\nstdout:\nok\n[exit 0]');
    assert.deepEqual([card.badge, card.mode, card.lines], [['exit 0', '1'], 'tail preview', ['ok']]);
    const thirty = Array.from({ length: 30 }, (_, i) => `line ${i + 1}`).join('\n');
    card = await bash('b3', `$ seq\nstdout:\n${thirty}\nexit 0`);
    assert.deepEqual([card.count, card.lines, card.note],
      ['30 lines', ['line 27', 'line 28', 'line 29', 'line 30'], '... showing last 4 of 30 output lines']);
    const big = Array.from({ length: 10_000 }, (_, i) => `row ${i}`).join('\n');
    card = await bash('b4', `$ big\nstdout:\n${big}\n[exit 1]`);
    assert.deepEqual([card.count, card.lines.length, card.note], ['10000 lines', 4, '... showing last 4 of 10000 output lines']);
    card = await bash('b5', '$ true\n(no stdout)');
    assert.deepEqual([card.lines, card.badge], [['(no output)'], null]);
    await page.context().close();
  });

  test('questions: chips, free text, nothing sent when empty, resolved by id', async () => {
    const { page, desk } = await linked();
    await play(page, desk, [['AskUser', { id: 'q1', question: 'Pick', options: ['A', 'B', 'C'], multi: true }]]);
    assert.equal(await page.evaluate(() => document.querySelector('.ask .kicker').textContent), 'AGENT · asking you');
    await page.click('.ask .chip >> text=A');
    await page.click('.ask .chip >> text=C');
    await page.click('.ask .chip >> text=C');
    await page.click('.ask .chip >> text=B');
    await page.fill('.ask input', 'and more');
    await page.press('.ask input', 'Enter');
    await waitFor(() => received(desk.last(), 'Answer').length === 1, 'the answer');
    assert.deepEqual(received(desk.last(), 'Answer')[0].data, { id: 'q1', text: 'A, B, and more' });
    await waitFor(async () => (await entries(page)).includes('answered · A, B, and more'), 'the answered line');
    assert.equal(await page.evaluate(() => document.querySelectorAll('.ask').length), 0);

    await play(page, desk, [['AskUser', { id: 'approve-7', question: 'Run it?', options: ['Allow', 'Deny'] }]]);
    assert.equal(await page.evaluate(() => document.querySelector('.ask .kicker').textContent), 'AGENT · needs your approval');
    assert.equal(await page.evaluate(() => document.querySelector('.ask .chip[data-safe="1"]').textContent), 'Deny');
    await page.click('.ask .send');
    await play(page, desk, [['AskResolved', { id: 'other' }]]);
    assert.equal(received(desk.last(), 'Answer').length, 1, 'an empty answer sends nothing');
    assert.equal(await page.evaluate(() => state.lastAgentAsk && state.lastAgentAsk.id), 'approve-7');
    await play(page, desk, [['AskResolved', {}]]);
    assert.equal(await page.evaluate(() => [state.lastAgentAsk, document.querySelectorAll('.ask').length].join()), ',0');
    // Without fields: the default question text and a made-up id.
    await play(page, desk, [['AskUser', {}]]);
    assert.equal(await page.evaluate(() => document.querySelector('.ask .question').textContent), 'Question');
    assert.match(await page.evaluate(() => state.lastAgentAsk.id), /^ask-\d+$/);
    await page.fill('.ask input', 'mine');
    await page.click('.ask .send');
    await waitFor(() => received(desk.last(), 'Answer').length === 2, 'the typed answer');
    await page.context().close();
  });

  test('the run summary and its file viewer', async () => {
    const { page, desk } = await linked();
    await play(page, desk, [['RunStart', { established: true, prompt: 'go' }],
      ['ToolStart', { id: 'e1', name: 'Edit', summary: 'Edit src/a.c' }], ['ToolStart', { id: 'e2', name: 'Write', summary: 'Write (n' }],
      ['ToolStart', { id: 'e3', name: 'MultiEdit', summary: 'MultiEdit src/a.c' }], ['ToolDone', { id: 'e1', ok: true, result: 'ok' }],
      ['End', { stop_reason: 'EndTurn' }]]);
    assert.deepEqual(await q(page, '.summary .facts'), ['done · 1 file']);
    await page.click('.summary .chip');
    await waitFor(() => received(desk.last(), 'GetFileDiff').length === 1, 'the diff asked');
    assert.deepEqual(received(desk.last(), 'GetFileDiff')[0].data, { path: 'src/a.c' });
    const sheet = () => page.evaluate(() => {
      const s = document.querySelector('[data-sheet="diff"]');
      return s && { title: s.querySelector('h2').textContent, kicker: s.querySelector('.kicker').textContent,
        lines: [...s.querySelectorAll('.diff > *')].map((l) => [l.textContent, l.dataset.diff || '']) };
    });
    assert.deepEqual(await sheet(), { title: 'src/a.c', kicker: 'Diff', lines: [] });
    assert.equal(await page.evaluate(() => document.querySelector('[data-sheet="diff"] .diff').textContent), 'Loading…');
    await play(page, desk, [['FileDiff', { path: 'other.c', kind: 'diff', text: '+no' }],
      ['FileDiff', { path: 'src/a.c', kind: 'diff', text: '--- a/file\n+++ b/file\n@@ -1 +1 @@\n-old\n+x\n same', truncated: true }]]);
    assert.deepEqual((await sheet()).lines, [['--- a/file', ''], ['+++ b/file', ''], ['@@ -1 +1 @@', 'hunk'], ['-old', 'del'], ['+x', 'add'],
      [' same', ''], ['Truncated — open the file on the desk for the rest.', '']]);
    await play(page, desk, [['FileDiff', { path: 'src/a.c', kind: 'binary', text: '' }]]);
    assert.deepEqual((await sheet()).lines, [['No preview.', '']]);
    desk.last().ws.close({ code: 1001 });
    await waitFor(async () => (await indicator(page)) === 'retry', 'the link down');
    await page.evaluate(() => requestFileDiff(' src/b.c '));
    assert.equal(await page.evaluate(() => document.querySelector('[data-sheet="diff"] .diff').textContent),
      'Phone is offline — reconnect to view the file.');
    assert.equal(await page.evaluate(() => state.diffPath), 'src/b.c');
    // A question answered while the link is down stays open.
    await page.evaluate(() => { document.querySelector('[data-sheet="diff"]').remove(); screens.event('AskUser', { id: 'q', options: ['Yes'] }); });
    await page.click('.ask .chip');
    assert.deepEqual(await page.evaluate(() => [state.phase, state.phaseDetail, document.querySelectorAll('.ask').length]),
      ['offline', 'answer not sent', 1]);
    assert.ok((await entries(page)).includes('answer not sent · phone is offline'));
    await page.context().close();
  });

  test('campaign and dispatch cards are redrawn in place', async () => {
    const { page, desk } = await linked();
    await play(page, desk, [['CampaignCard', { id: 'c1', kind: 'ready_for_review', title: 'Ship', promote_is_merge: false, mission_count: 2 }],
      ['CampaignCard', { id: 'c2', kind: 'finish', goal: 'g' }], ['CampaignCard', { kind: 'finish' }],
      ['DispatchCard', { id: 'd1', specialist: 'Scout', status: 'running', title: 'map' }],
      ['DispatchCard', { id: 'd1', specialist: 'Scout', status: 'done', synthesis: 'Found it', files: 2, insertions: 5, commits: 1 }]]);
    const cards = await page.evaluate(() => [...document.querySelectorAll('.card.campaign')].map((c) => ({
      buttons: [...c.querySelectorAll('button')].map((b) => b.textContent + (b.disabled ? ' (off)' : '')), text: c.querySelector('.text').textContent })));
    assert.deepEqual(cards, [
      { buttons: ['Launch test', 'Commit to main', 'Open panel', 'Draft PR (off)'], text: 'Ship2 missions · id c1' },
      { buttons: ['Launch test', 'Merge to main', 'Open panel', 'Draft PR'], text: 'c2gid c2' },
    ]);
    assert.deepEqual(await q(page, '.card.dispatch'), ['✓ScoutdoneFound it2 files  +5  1 commit']);
    await page.click('.card.campaign >> text=Launch test');
    await waitFor(() => received(desk.last(), 'CampaignLaunchTest').length === 1, 'the launch');
    assert.deepEqual(received(desk.last(), 'CampaignLaunchTest')[0].data, { id: 'c1' });
    await waitFor(async () => (await entries(page)).includes('Launch test · desk notified'), 'the notified line');
    await play(page, desk, [['CampaignCard', { id: 'c1', kind: 'ready_for_review', title: 'Ship' }]]);
    assert.equal(await page.evaluate(() => document.querySelectorAll('.card.campaign').length), 2);
    // A running campaign shows as working while the agent runs, and as in
    // progress once no run is going.
    const start = () => page.evaluate(() => [...document.querySelectorAll('.card.campaign')].slice(-1).map((c) =>
      c.querySelector('.title').textContent + '|' + c.querySelector('.tag').textContent + '|'
      + [...c.querySelectorAll('button')].map((b) => b.textContent).join(','))[0]);
    await play(page, desk, [['RunStart', { established: true }], ['CampaignCard', { id: 'c3', kind: 'create', status: 'Working' }]]);
    assert.equal(await start(), 'Campaign in progress|running|Working…,Open panel,Abort');
    await play(page, desk, [['End', { stop_reason: 'idle' }]]);
    assert.equal(await start(), 'Campaign in progress|in progress|Open panel,Abort');
    await play(page, desk, [['CampaignCard', { id: 'c3', kind: 'create', status: 'draft' }]]);
    assert.equal(await start(), 'Campaign|ready|Start campaign,Open panel,Abort');
    await page.context().close();
  });

  test('hostile texts, colours and portraits never run', async () => {
    const { page, desk } = await linked({ focus: false });
    const attack = '<img src=x onerror="window.__pwned=1">';
    await play(page, desk, [
      ['Roster', [{ id: 'agt_evil', displayName: 'Evil', color: 'red;background:url(//x)', idleAvatarUrl: 'data:text/html,<script>window.__pwned=1</script>',
        avatarUrl: 'javascript:window.__pwned=1' }, { id: 'agt_ok', displayName: 'Good', color: 'rgb(1, 2, 3)', avatarUrl: '//elsewhere.test/p.png', idleAvatarUrl: '/\t/elsewhere.test/q.png' }]],
      ['RunStart', { established: true, prompt: attack }],
      ['Text', `${attack} [x](javascript:window.__pwned=1) [y](https://ok.test/"onclick="window.__pwned=1)`],
      ['ToolStart', { id: 'd1', name: 'Delegate', summary: 'Delegate → Evil: ' + attack }],
      ['ToolStart', { id: 'd2', name: 'Delegate', summary: 'Delegate -> Good' }],
      ['ToolDone', { id: 'd1', ok: true, result: attack }],
      ['AskUser', { id: 'x', question: attack, options: [attack] }], ['Hook', { event: attack, status: 'failed', detail: attack }],
      ['DispatchCard', { id: 'x', specialist: attack, status: 'done', synthesis: attack }],
      ['CampaignCard', { id: attack, title: attack }], ['Image', { data_url: 'javascript:window.__pwned=1', caption: attack }],
      ['Image', { data_url: 'data:image/png;base64,iVBORw0KGgo=', caption: attack }],
      ['ToolStart', { id: 't1', name: attack, summary: attack }], ['ToolDone', { id: 't1', ok: false, result: attack }],
      ['ToolDone', { id: 'nope', ok: false, result: attack }],
    ]);
    await page.click('.node[data-kind="report"] .face');
    const found = await page.evaluate(() => ({
      pwned: window.__pwned,
      bad: document.querySelectorAll('#transcript [onerror], #transcript [onclick], #transcript script, a[href^="javascript"], img[src^="javascript"], img[src^="data:text"], img[src^="//"]').length,
      links: [...document.querySelectorAll('#transcript a')].map((a) => [a.getAttribute('href'), a.rel, a.target]),
      backgrounds: [...document.querySelectorAll('.face')].map((f) => f.style.background),
      imgs: [...document.querySelectorAll('#transcript img')].map((i) => i.getAttribute('src').slice(0, 15)),
      report: document.querySelector('.report-bubble .md').innerHTML,
      failed: [...document.querySelectorAll('.card[data-kind="err"] .title')].map((t) => t.textContent),
    }));
    assert.equal(found.pwned, undefined);
    assert.equal(found.bad, 0);
    assert.deepEqual(found.links, [['https://ok.test/"onclick="window.__pwned=1', 'noopener noreferrer', '_blank']]);
    assert.ok(found.backgrounds.length >= 3);
    for (const b of found.backgrounds) assert.doesNotMatch(b, /url|;/);
    assert.ok(found.backgrounds.includes('rgb(1, 2, 3)'));
    assert.deepEqual(found.imgs, ['data:image/png;']);
    assert.equal(found.report, '<p>&lt;img src=x onerror="window.__pwned=1"&gt;</p>');
    assert.deepEqual(found.failed, ['tool failed']);
    // The two guards as a table: what a roster file may set, and what it may not.
    assert.deepEqual(await page.evaluate(() => ['/\t/x.test/p', '/\n/x.test/p', '//x.test/p', '/\\x.test/p', 'javascript:x', 'data:text/html,x',
      'https://x.test/p.png', '/avatar/agt_a', 'data:image/png;base64,AA'].map(safePortrait)), ['', '', '', '', '', '', '', '/avatar/agt_a',
      'data:image/png;base64,AA']);
    assert.deepEqual(await page.evaluate(() => ['#abc', '#a1b2c3', 'rgb(1,2,3)', 'rgba(1, 2, 3, .5)', 'teal', 'red;background:url(//x)',
      'url(//x)', '#abcd', 'var(--x)', 'expression(alert(1))'].map(safeColor)), ['#abc', '#a1b2c3', 'rgb(1,2,3)', 'rgba(1, 2, 3, .5)', 'teal',
      '', '', '', '', '']);
    await page.context().close();
  });

  test('a level-up card opens with its bar moving; another run folds', async () => {
    const { page, desk } = await linked();
    await play(page, desk, [['Progression', { level: 3, agent_name: 'Lead', leveled_up: true, bar_before: 0.9, bar: 1.4, runs: 12,
      mission: 'ship it', learned: [{ kind: '', summary: 'tests first' }, { kind: 'skill', summary: 'git bisect' }] }],
    ['Progression', { level: 3, agent_name: 'Lead', bar_before: 0.1, bar: 0.2, runs: 13 }]]);
    const cards = () => page.evaluate(() => [...document.querySelectorAll('.level')].map((c) => [c.querySelector('.head').textContent,
      c.querySelector('.inner').hidden, c.querySelector('.fill').style.width]));
    await waitFor(async () => (await cards())[0][2] === '100%', 'the bar moved');
    assert.deepEqual(await cards(), [['▾LVL 3Lead▲ level up', false, '100%'], ['▸LVL 3Lead+1 run', true, '20%']]);
    assert.deepEqual(await q(page, '.level .inner > div:not(.bar)'),
      ['run experience · 12 runs', '✔ mission complete · ship it', 'learned this run · 2', 'memory tests first', 'skill git bisect',
        'run experience · 13 runs']);
    await page.locator('.level').last().press('Enter');
    assert.equal((await cards())[1][1], false);
    await page.context().close();
  });

  test('events without their fields show defaults; broken ones are dropped', async () => {
    const { page, desk } = await linked({ focus: false });
    const shown = await play(page, desk, [['Progression', {}], ['DispatchCard', { id: 'd', status: 'running' }], ['Image', {}],
      ['Image', 'x'], ['CampaignCard', {}], ['ToolStart', {}], ['ToolDone', {}], ['SubProgress', {}], ['Hook', {}], ['Usage', null],
      ['Recalled', 'x'], ['ContextBreakdown', { sections: [{ tokens: 5 }, { tokens: 7 }] }], ['Text', 7], ['Reasoning', null]]);
    assert.deepEqual(shown.slice(0, 2), ['▸LVL 1agent+1 runrun experience · 0 runs', '◌Specialistrunningworking…']);
    assert.ok(shown.includes('⚑ lifecycle · '));
    assert.ok(shown.includes('∑ ↑0 ↓0 Σ0'));
    assert.ok(shown.includes('◎ recalled 0 memories'));
    assert.ok(shown.includes('◫ context ~12 tok · tap for buckets'));
    await page.context().close();
  });
});
