// The working panels against a scripted desk: the queue manager and the
// draft editor with the app shortcuts, source control with the file viewer,
// background tasks and the capabilities sheet; then a secret through the
// devserver, which prints its name and never its value.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { Devserver, launchBrowser, pairedToken, peerSkip, waitFor } from './harness.mjs';
import { entries, indicator, playEvents, received, scriptedDesk, standInSuite } from './stand_in.mjs';

const skip = peerSkip();

const texts = (page, selector) => page.locator(selector).allTextContents();
const hasLine = async (page, line) => (await entries(page)).includes(line);
const PIXEL = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

describe('phone working panels', { skip }, () => {
  const suite = standInSuite();

  async function linked({ clock = false, init = null, path = '/' } = {}) {
    const page = await suite.freshPage({ clock, init });
    const desk = await scriptedDesk(page, /\/watch/);
    await page.goto(suite.origin.origin + path);
    await waitFor(async () => {
      if ((await indicator(page)) === 'live') return true;
      if (clock) await page.clock.runFor(1);
      return false;
    }, 'live');
    return { page, desk };
  }
  const sent = (desk, type) => received(desk.last(), type);
  const frames = (desk, from) => desk.last().received.slice(from).filter((f) => f && f.type !== 'Ping');
  // The desk drops the socket and the page stays offline (no retry
  // reconnects it before the test's next tap, however slow the machine).
  const offline = async (page) => {
    await page.evaluate(() => { scheduleRetry = () => {}; conn.socket.close(); });
    await waitFor(() => page.evaluate(() => !socketOpen()), 'the socket closed');
  };
  const queue = (running, drafts, paused = false) => ['Queue', { paused, running, drafts }];
  // Moves the paused clock on in steps, each answered by the desk, so the
  // link's silence watch sees a live desk throughout.
  async function advance(page, desk, ms) {
    for (let left = ms; left > 0; left -= 5000) {
      await page.clock.runFor(Math.min(5000, left));
      await playEvents(page, desk, []);
    }
  }

  test('the queue manager: from the composer, pause and resume, remove a prompt, run a draft', async () => {
    const { page, desk } = await linked();
    await playEvents(page, desk, [queue([{ id: 5, text: 'first queued', images: 0 }, { id: 6, text: 'second', images: 0 }],
      [{ id: 9, text: 'a draft', images: 2 }, { id: 10, text: '  ', images: 0 }])]);
    await page.click('#queue-btn');
    assert.deepEqual(await texts(page, '[data-panel="queue"] .queue-head b'), ['Running queue · 2', 'Drafts · 2']);
    assert.deepEqual(await texts(page, '[data-panel="queue"] .queue-row.draft .text'), ['a draft', '(empty draft — tap to write)']);
    assert.deepEqual(await texts(page, '[data-panel="queue"] .queue-row.draft .images'), ['▤ 2']);
    await page.click('[data-panel="queue"] button.pause');
    await waitFor(() => sent(desk, 'SetQueuePaused').length === 1, 'the pause');
    assert.deepEqual(sent(desk, 'SetQueuePaused')[0].data, { paused: true });
    assert.equal(await page.textContent('[data-panel="queue"] button.pause'), '▶ Resume');
    assert.ok((await texts(page, '[data-panel="queue"] p')).includes('Paused — queued prompts wait here and won’t run until you resume.'));
    await page.click('[data-panel="queue"] button.pause');
    await waitFor(() => sent(desk, 'SetQueuePaused').length === 2, 'the resume');
    assert.deepEqual(sent(desk, 'SetQueuePaused')[1].data, { paused: false });
    await page.click('[data-panel="queue"] .queue-row:has-text("first queued") button[aria-label="Remove"]');
    await waitFor(() => sent(desk, 'Dequeue').length === 1, 'the dequeue');
    assert.deepEqual(sent(desk, 'Dequeue')[0].data, { id: 5 });
    assert.deepEqual(await texts(page, '[data-panel="queue"] .queue-row:not(.draft) .text'), ['second']);
    // Offline, a draft's run changes nothing; online it goes at once.
    await offline(page);
    await page.click('[data-panel="queue"] .queue-row:has-text("a draft") button[aria-label^="Run"]');
    assert.deepEqual(await texts(page, '[data-panel="queue"] .queue-row.draft .text'), ['a draft', '(empty draft — tap to write)']);
    await page.click('[data-panel="queue"] button.pause');
    assert.ok(await hasLine(page, 'pause not sent · phone is offline'));
    await page.context().close();
  });

  test('a draft runs online: it leaves the list with "▶ running draft"', async () => {
    const { page, desk } = await linked();
    await playEvents(page, desk, [queue([], [{ id: 9, text: 'a draft', images: 0 }])]);
    await page.click('#queue-btn');
    await page.click('[data-panel="queue"] .queue-row:has-text("a draft") button[aria-label^="Run"]');
    await waitFor(() => sent(desk, 'DraftRun').length === 1, 'the run');
    assert.deepEqual(sent(desk, 'DraftRun')[0].data, { id: 9 });
    assert.equal(await page.locator('[data-panel="queue"] .queue-row.draft').count(), 0);
    assert.ok(await hasLine(page, '▶ running draft'));
    // A queue that is no object: empty and not paused.
    await playEvents(page, desk, [['Queue', 'junk']]);
    assert.deepEqual(await page.evaluate(() => state.queue), { paused: false, running: [], drafts: [] });
    await page.context().close();
  });

  test('app shortcuts: go=draft opens the manager and a new draft 350 ms after load; go=queue the manager alone', async () => {
    for (const [go, editor] of [['draft', 1], ['queue', 0]]) {
      const { page } = await linked({ clock: true, path: '/?go=' + go });
      await page.clock.runFor(300);
      assert.equal(await page.locator('[data-panel="queue"]').count(), 0, 'not before 350 ms');
      await page.clock.runFor(100);
      assert.equal(await page.locator('[data-panel="queue"]').count(), 1);
      assert.equal(await page.locator('.draft-editor').count(), editor);
      if (editor) assert.equal(await page.textContent('.draft-editor .draft-head b'), 'New draft');
      await page.context().close();
    }
  });

  // A JPEG the editor keeps as it is: its data URL is what the desk gets.
  async function attachJpeg(page) {
    const url = await page.evaluate(() => {
      const canvas = document.createElement('canvas');
      canvas.width = 8;
      canvas.height = 6;
      const ctx = canvas.getContext('2d');
      ctx.fillStyle = '#3a7';
      ctx.fillRect(0, 0, 8, 6);
      return canvas.toDataURL('image/jpeg', 0.9);
    });
    const before = await page.locator('.draft-editor .thumb').count();
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('.draft-editor button.attach')]);
    await chooser.setFiles({ name: 'new.jpg', mimeType: 'image/jpeg', buffer: Buffer.from(url.slice(url.indexOf(',') + 1), 'base64') });
    await waitFor(async () => (await page.locator('.draft-editor .thumb').count()) === before + 1, 'the new photo');
    return url;
  }
  const draftAnswer = (id, images, positions) => ['Draft', { id, text: 'x', images, truncated: false, image_positions: positions }];
  const thumbs = (page) => page.locator('.draft-editor .thumb').count();
  const removeThumb = (page) => page.click('.draft-editor .thumb >> nth=0 >> button.remove');

  test('drafts: the text at once and its photos on the answer, also after typing; answers that do not pair are not applied', async () => {
    const { page, desk } = await linked();
    await playEvents(page, desk, [queue([], [{ id: 9, text: 'with photos', images: 2 }])]);
    await page.click('#queue-btn');
    await page.click('[data-panel="queue"] .queue-row .text');
    assert.equal(await page.inputValue('.draft-editor textarea'), 'with photos');
    await waitFor(() => sent(desk, 'GetDraft').length === 1, 'the draft request');
    assert.deepEqual(sent(desk, 'GetDraft')[0].data, { id: 9 });
    await playEvents(page, desk, [draftAnswer(8, [PIXEL], [0])]);
    assert.equal(await thumbs(page), 0, 'another draft\'s answer');
    for (const [what, data] of [
      ['no positions', { id: 9, text: 'x', images: [PIXEL, PIXEL], truncated: false }],
      ['positions of another length', { id: 9, text: 'x', images: [PIXEL, PIXEL], truncated: false, image_positions: [0] }],
      ['positions that are no numbers', { id: 9, text: 'x', images: [PIXEL, PIXEL], truncated: false, image_positions: ['0', 1] }],
      ['negative positions', { id: 9, text: 'x', images: [PIXEL], truncated: false, image_positions: [-1] }],
    ]) {
      await playEvents(page, desk, [['Draft', data]]);
      assert.equal(await thumbs(page), 0, what);
    }
    await playEvents(page, desk, [draftAnswer(9, Array(9).fill(PIXEL), [0, 1, 2, 3, 4, 5, 6, 7, 8])]);
    assert.equal(await thumbs(page), 4, 'at most four kept');
    await page.click('.draft-editor button:text-is("‹ Back")');
    assert.equal(await page.locator('.draft-editor').count(), 0);
    assert.equal(sent(desk, 'DraftEdit').length, 0, 'nothing changed, nothing saved');
    // Typing before the answer: the photos come all the same, the text stays.
    await page.click('[data-panel="queue"] .queue-row .text');
    await page.fill('.draft-editor textarea', 'with photos, edited');
    await playEvents(page, desk, [draftAnswer(9, [PIXEL, PIXEL], [0, 1])]);
    assert.equal(await thumbs(page), 2);
    assert.equal(await page.inputValue('.draft-editor textarea'), 'with photos, edited');
    await page.click('.draft-editor button:text-is("Save")');
    await waitFor(() => sent(desk, 'DraftEdit').length === 1, 'the edit');
    assert.deepEqual(sent(desk, 'DraftEdit')[0].data, { id: 9, text: 'with photos, edited', removed_positions: [], images: [] });
    // Text cleared, photos untouched: the draft stays with its photos.
    await page.click('[data-panel="queue"] .queue-row .text');
    await page.fill('.draft-editor textarea', '   ');
    await page.click('.draft-editor button:text-is("Save")');
    await waitFor(() => sent(desk, 'DraftEdit').length === 2, 'the second edit');
    assert.deepEqual(sent(desk, 'DraftEdit')[1].data, { id: 9, text: '', removed_positions: [], images: [] });
    assert.equal(sent(desk, 'DraftRemove').length, 0);
    // Every photo shown and removed, and no text: the draft goes.
    await page.click('[data-panel="queue"] .queue-row .text');
    await playEvents(page, desk, [draftAnswer(9, [PIXEL, PIXEL], [0, 1])]);
    await removeThumb(page);
    await removeThumb(page);
    assert.equal(await thumbs(page), 0);
    await page.fill('.draft-editor textarea', '');
    await page.click('.draft-editor button:text-is("Save")');
    await waitFor(() => sent(desk, 'DraftRemove').length === 1, 'the removal');
    assert.deepEqual(sent(desk, 'DraftRemove')[0].data, { id: 9 });
    assert.equal(sent(desk, 'DraftEdit').length, 2);
    await page.context().close();
  });

  test('drafts: a draft of three stored photos keeps those the answer left out; only removed ones and new ones are sent', async () => {
    const { page, desk } = await linked();
    await playEvents(page, desk, [queue([], [{ id: 4, text: 'three', images: 3 }, { id: 5, text: '', images: 0 },
      { id: 6, text: '', images: 1 }])]);
    await page.click('#queue-btn');
    const open = (text) => page.click(`[data-panel="queue"] .queue-row .text:text-is("${text}")`);
    // Saved before the answer came.
    await open('three');
    await page.click('.draft-editor button:text-is("Save")');
    await waitFor(() => sent(desk, 'DraftEdit').length === 1, 'the early save');
    assert.deepEqual(sent(desk, 'DraftEdit')[0].data, { id: 4, text: 'three', removed_positions: [], images: [] });
    // Typing, then the answer with two of the three.
    await open('three');
    await page.fill('.draft-editor textarea', 'three, typed');
    await playEvents(page, desk, [draftAnswer(4, [PIXEL, PIXEL], [0, 2])]);
    assert.equal(await thumbs(page), 2);
    assert.equal(await page.inputValue('.draft-editor textarea'), 'three, typed');
    await removeThumb(page);
    // After a photo change a late answer is not applied.
    await playEvents(page, desk, [draftAnswer(4, [PIXEL, PIXEL], [0, 2])]);
    assert.equal(await thumbs(page), 1);
    const fresh = await attachJpeg(page);
    await page.click('.draft-editor button:text-is("Save")');
    await waitFor(() => sent(desk, 'DraftEdit').length === 2, 'the edit');
    assert.deepEqual(sent(desk, 'DraftEdit')[1].data, { id: 4, text: 'three, typed', removed_positions: [0], images: [fresh] });
    // Run saves the edit, then runs it.
    await open('three');
    await playEvents(page, desk, [draftAnswer(4, [PIXEL, PIXEL], [0, 2])]);
    await removeThumb(page);
    const from = desk.last().received.length;
    await page.click('.draft-editor button.run');
    await waitFor(() => sent(desk, 'DraftRun').length === 1, 'the run');
    assert.deepEqual(frames(desk, from).map((f) => [f.type, f.data]),
      [['DraftEdit', { id: 4, text: 'three', removed_positions: [0], images: [] }], ['DraftRun', { id: 4 }]]);
    assert.ok(await hasLine(page, '▶ running · three'));
    // No text and no photo: nothing to run.
    await open('(empty draft — tap to write)');
    await page.click('.draft-editor button.run');
    assert.ok(await hasLine(page, 'nothing to run yet'));
    await page.click('.draft-editor button:text-is("‹ Back")');
    // A position past the entry's count: the larger count holds, so removing
    // the one photo shown leaves stored ones.
    await page.click('[data-panel="queue"] .queue-row:has(.images) .text:text-is("(empty draft — tap to write)")');
    await playEvents(page, desk, [draftAnswer(6, [PIXEL], [3])]);
    await removeThumb(page);
    await page.click('.draft-editor button:text-is("Save")');
    await waitFor(() => sent(desk, 'DraftEdit').length === 4, 'the last edit');
    assert.deepEqual(sent(desk, 'DraftEdit')[3].data, { id: 6, text: '', removed_positions: [3], images: [] });
    assert.equal(sent(desk, 'DraftRemove').length, 0);
    await page.context().close();
  });

  test('drafts: nothing to run; a new draft runs as a prompt; an existing one is saved then run; offline stays', async () => {
    const { page, desk } = await linked();
    await playEvents(page, desk, [queue([], [{ id: 3, text: 'stored', images: 0 }])]);
    await page.click('#queue-btn');
    await page.click('[data-panel="queue"] button:text-is("＋ New draft")');
    await page.click('.draft-editor button.run');
    assert.ok(await hasLine(page, 'nothing to run yet'));
    assert.equal(await page.locator('.draft-editor').count(), 1);
    await page.fill('.draft-editor textarea', 'fresh idea');
    const from = desk.last().received.length;
    await page.click('.draft-editor button.run');
    await waitFor(() => sent(desk, 'Prompt').length === 1, 'the prompt');
    assert.deepEqual(frames(desk, from).map((f) => f.type), ['Prompt']);
    assert.deepEqual(sent(desk, 'Prompt')[0].data, { text: 'fresh idea', images: [] });
    assert.ok(await hasLine(page, '▶ running · fresh idea'));
    assert.equal(await page.locator('.draft-editor').count(), 0);
    await page.click('[data-panel="queue"] .queue-row .text');
    await page.fill('.draft-editor textarea', 'stored, better');
    await page.click('.draft-editor button.run');
    await waitFor(() => sent(desk, 'DraftRun').length === 1, 'the run');
    assert.deepEqual(sent(desk, 'DraftEdit')[0].data, { id: 3, text: 'stored, better', removed_positions: [], images: [] });
    assert.deepEqual(sent(desk, 'DraftRun')[0].data, { id: 3 });
    await page.click('[data-panel="queue"] button:text-is("＋ New draft")');
    await page.fill('.draft-editor textarea', 'later');
    await offline(page);
    await page.click('.draft-editor button.run');
    assert.ok(await hasLine(page, 'run not sent · phone is offline'));
    assert.equal(await page.locator('.draft-editor').count(), 1);
    await page.context().close();
  });

  test('source control: commit needs a message and staged files; the message survives until committed', async () => {
    const { page, desk } = await linked();
    const scm = (staged) => ['SourceControl', { is_repo: true, branch: 'feature', upstream: 'origin/feature', ahead: 2, behind: 1,
      staged, unstaged: ['u.txt'], untracked: [], conflicted: ['c.txt'], error: null }];
    await playEvents(page, desk, [scm(['a', 'b', 'c'])]);
    assert.equal(await page.textContent('#statusline'), 'feature');
    assert.deepEqual(await page.evaluate(() => { const c = document.getElementById('sync-chip'); return [c.hidden, c.textContent, c.dataset.style]; }),
      [false, '↓1 ↑2', 'warn']);
    await page.click('#statusline');
    const commit = () => page.evaluate(() => { const b = document.querySelector('#drawer button.commit'); return [b.textContent, b.disabled]; });
    assert.deepEqual(await commit(), ['Commit · 3', true]);
    assert.deepEqual(await texts(page, '#drawer .scm-list .kicker'), ['Conflicts · 1', 'Staged · 3', 'Changes · 1']);
    await page.fill('#drawer .commit-message', '  Fix the thing  ');
    assert.deepEqual(await commit(), ['Commit · 3', false]);
    // A redraw keeps the typed message.
    await playEvents(page, desk, [scm(['a', 'b', 'c'])]);
    assert.equal(await page.inputValue('#drawer .commit-message'), '  Fix the thing  ');
    await page.click('#drawer button.commit');
    await waitFor(() => sent(desk, 'CommitSourceControl').length === 1, 'the commit');
    assert.deepEqual(sent(desk, 'CommitSourceControl')[0].data, { message: 'Fix the thing' });
    assert.deepEqual(await commit(), ['Committing…', true]);
    assert.ok((await texts(page, '#drawer .scm-busy')).includes('Committing…'));
    await playEvents(page, desk, [scm([])]);
    assert.equal(await page.inputValue('#drawer .commit-message'), '');
    assert.deepEqual(await commit(), ['Commit', true]);
    await page.click('#drawer button.stage');
    await waitFor(() => sent(desk, 'StageAllSourceControl').length === 1, 'the staging');
    assert.equal(await page.textContent('#drawer button.stage'), 'Staging…');
    await page.context().close();
  });

  test('source control: a sync without a snapshot for 45 s ends with a Resync; the file viewer takes only its path', async () => {
    const { page, desk } = await linked({ clock: true });
    await playEvents(page, desk, [['SourceControl', { is_repo: true, branch: null, upstream: null, ahead: 0, behind: 0,
      staged: [], unstaged: ['src/a.txt', 'src/b.txt'], untracked: [], conflicted: [], error: null }]]);
    assert.equal(await page.textContent('#statusline'), 'detached');
    assert.equal(await page.textContent('#sync-chip'), 'Publish');
    await page.click('#statusline');
    await page.click('#drawer button.sync');
    await waitFor(() => sent(desk, 'SyncSourceControl').length === 1, 'the sync');
    assert.equal(await page.textContent('#drawer button.sync'), 'Syncing…');
    assert.ok((await texts(page, '#drawer .scm-busy')).includes('Publishing branch…'));
    const resyncs = sent(desk, 'Resync').length;
    await advance(page, desk, 44000);
    assert.equal(await page.textContent('#drawer button.sync'), 'Syncing…');
    await advance(page, desk, 1500);
    await waitFor(() => sent(desk, 'Resync').length === resyncs + 1, 'the resync');
    assert.equal(await page.textContent('#drawer button.sync'), 'Publish');
    await page.click('#drawer .scm-path:has-text("src/a.txt")');
    await waitFor(() => sent(desk, 'GetFileDiff').length === 1, 'the diff request');
    assert.deepEqual(sent(desk, 'GetFileDiff')[0].data, { path: 'src/a.txt' });
    await playEvents(page, desk, [['FileDiff', { path: 'src/b.txt', kind: 'file', text: 'not this one', truncated: false }]]);
    assert.equal(await page.textContent('[data-sheet="diff"] p'), 'Loading…');
    const big = '+' + 'x'.repeat(2 * 1024 * 1024);
    await playEvents(page, desk, [['FileDiff', { path: 'src/a.txt', kind: 'diff', text: '+++ b/src/a.txt\n+added\n' + big, truncated: true }]]);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('[data-sheet="diff"] .dl')].slice(0, 2).map((l) => l.dataset.diff || '')),
      ['', 'add']);
    assert.equal(await page.textContent('[data-sheet="diff"] .note'), 'Truncated — open the file on the desk for the rest.');
    await page.context().close();
  });

  test('tasks: the time counts up with the peek open; done, exit codes, Stop; an idle end waits on the job', async () => {
    const { page, desk } = await linked({ clock: true });
    const now = await page.evaluate(() => Date.now());
    await playEvents(page, desk, [['RunStart', { established: true }], ['BgJobs', [
      { id: 4, command: 'cargo test --all', elapsed_secs: 10, started_unix_ms: now - 75000, running: true, awaits_active_session: true },
      { id: 0, command: 'zero', elapsed_secs: 1, started_unix_ms: 0, running: true },
      { id: 2, command: 'old', elapsed_secs: 5, started_unix_ms: 0, running: false },
      { id: 3, elapsed_secs: 5, started_unix_ms: 0, running: false, exit: 1 },
    ]]]);
    assert.deepEqual(await page.evaluate(() => { const b = document.getElementById('deck-tasks'); return [b.hidden, b.title]; }),
      [false, '2 background tasks running']);
    await page.click('#deck-tasks');
    assert.equal(await page.textContent('.peek .speech-head'), 'TASKS · 2');
    assert.deepEqual(await texts(page, '.peek .job-row .time'), ['1m', '1s', 'done', 'exit 1']);
    assert.deepEqual(await texts(page, '.peek .job-row .command'), ['cargo test --all', 'zero', 'old', 'task']);
    await advance(page, desk, 45000);
    assert.equal((await texts(page, '.peek .job-row .time'))[0], '2m');
    const from = desk.last().received.length;
    await page.click('.peek .job-row:has-text("zero") button.stop');
    await page.click('.peek .job-row:has-text("cargo") button.stop');
    await waitFor(() => sent(desk, 'KillBgJob').length === 1, 'the stop');
    assert.deepEqual(frames(desk, from).map((f) => [f.type, f.data]), [['KillBgJob', { id: 4 }]]);
    assert.ok(await hasLine(page, 'stopping task · desk notified'));
    // The run ends idle while the job holds the chat: the agent stays on.
    desk.event('End', { stop_reason: 'idle' });
    await waitFor(() => page.evaluate(() => state.phase === 'waiting'), 'waiting');
    assert.equal(await page.evaluate(() => state.phaseDetail), 'cargo test --all +1');
    await page.context().close();
  });

  test('the tasks drawer from the menu; a stop offline says so', async () => {
    const { page, desk } = await linked();
    await playEvents(page, desk, [['BgJobs', [{ id: 7, command: 'npm run dev', elapsed_secs: 3, started_unix_ms: 0, running: true,
      readiness: 'listening on 5173' }]]]);
    await page.click('#menu-btn');
    await page.click('#drawer .drawer-entry:has(.label:text-is("Tasks"))');
    assert.equal(await page.getAttribute('#drawer', 'data-kind'), 'tasks');
    assert.deepEqual(await texts(page, '#drawer .job-row > *'), ['●', 'npm run dev', 'listening on 5173 · ', '3s', 'Stop']);
    await offline(page);
    await page.click('#drawer button.stop');
    assert.ok(await hasLine(page, 'stop not sent · phone is offline'));
    await page.context().close();
  });

  test('capabilities: servers, skills from the catalogue despite a hub error, secrets and a blank value', async () => {
    const { page, desk } = await linked();
    await playEvents(page, desk, [['SlashCatalog', [{ trigger: '/review', kind: 'skill', desc: 'Review a change' },
      { trigger: '/help', kind: 'builtin', desc: 'Help' }]], ['McpHub', 'not a hub']]);
    await page.click('#menu-btn');
    await page.click('#drawer .drawer-entry:has(.label:text-is("Capabilities"))');
    await waitFor(() => sent(desk, 'GetMcpHub').length === 1, 'the hub request');
    assert.ok((await texts(page, '[data-panel="mcp"] p')).includes('No MCP servers in this project yet.'));
    await playEvents(page, desk, [['McpHub', { servers: [
      { name: 'github', enabled: true, transport: 'stdio', detail: 'npx server', secret_refs: ['gh_token'], missing: ['gh_token'], tools: 4 },
      { name: 'docs', enabled: false, transport: 'http', detail: 'https://x', secret_refs: ['k'], missing: [], tools: 1 },
    ], secrets: [{ name: 'gh_token', set: false }, { name: 'k', set: true }], error: 'hub file unreadable' }]]);
    assert.deepEqual(await texts(page, '[data-panel="mcp"] .cap-row > b'), ['github', 'docs · off']);
    assert.equal(await page.textContent('[data-panel="mcp"] .hub-error'), 'hub file unreadable');
    await page.click('[data-panel="mcp"] .tab[data-tab="skills"]');
    assert.deepEqual(await texts(page, '[data-panel="mcp"] .cap-row'), ['/reviewReview a change']);
    assert.equal(await page.textContent('[data-panel="mcp"] .hub-error'), 'hub file unreadable');
    await page.click('[data-panel="mcp"] .tab[data-tab="mcp"]');
    await page.click('[data-panel="mcp"] button:text-is("Needs secret: gh_token")');
    assert.deepEqual(await texts(page, '[data-panel="mcp"] .cap-secret'), ['gh_tokenMissing · tap to set', 'kSet on desk · tap to update']);
    await page.click('[data-panel="mcp"] .cap-secret:has-text("gh_token")');
    assert.equal(await page.textContent('.secret-dialog h2'), 'Update gh_token');
    assert.equal(await page.getAttribute('.secret-dialog .secret-value', 'autocomplete'), 'new-password');
    const from = desk.last().received.length;
    await page.click('.secret-dialog button:text-is("Update key")');
    assert.equal(await page.locator('.secret-dialog').count(), 1, 'a blank value keeps the dialog');
    assert.deepEqual(frames(desk, from), []);
    await page.click('.secret-dialog button:text-is("Cancel")');
    await page.click('[data-panel="mcp"] button:text-is("Add secret")');
    assert.equal(await page.getAttribute('.secret-dialog .secret-name', 'placeholder'), 'Name (openai_api_key)');
    await offline(page);
    await page.fill('.secret-dialog .secret-name', 'x_api_key');
    await page.fill('.secret-dialog .secret-value', 'v');
    await page.click('.secret-dialog button:text-is("Save secret")');
    assert.equal(await page.inputValue('.secret-dialog .secret-value'), 'v', 'offline, the dialog stays as it is');
    await page.context().close();
  });

  test('capabilities: the MCP list is watch-only; no tab and no secret sends a server', async () => {
    const { page, desk } = await linked();
    await playEvents(page, desk, [['McpHub', { servers: [], secrets: [{ name: 'k', set: false }], error: null }]]);
    await page.click('#menu-btn');
    await page.click('#drawer .drawer-entry:has(.label:text-is("Capabilities"))');
    await waitFor(() => sent(desk, 'GetMcpHub').length === 1, 'the hub request');
    assert.ok((await texts(page, '[data-panel="mcp"] p')).includes('Ask the desk agent to add a server. This list is watch-only.'));
    assert.equal(await page.locator('button:text-is("Add server")').count(), 0);
    for (const tab of ['skills', 'secrets', 'mcp', 'secrets']) {
      await page.click(`[data-panel="mcp"] .tab[data-tab="${tab}"]`);
      assert.equal(await page.locator('[data-panel="mcp"] button:text-is("Add server")').count(), 0, tab);
    }
    await page.click('[data-panel="mcp"] .cap-secret:has-text("k")');
    await page.fill('.secret-dialog .secret-value', 'v');
    await page.click('.secret-dialog button:text-is("Update key")');
    await waitFor(() => sent(desk, 'SetMcpSecret').length === 1, 'the secret');
    await playEvents(page, desk, []);
    assert.equal(sent(desk, 'AddMcpServer').length, 0);
    assert.equal(await page.evaluate(() => typeof openServerDlg), 'undefined');
    await page.context().close();
  });

  test('before any queue snapshot the queue is paused', async () => {
    const { page } = await linked();
    assert.equal(await page.getAttribute('#queue-btn', 'data-paused'), '1');
    await page.click('#queue-btn');
    assert.equal(await page.textContent('[data-panel="queue"] button.pause'), '▶ Resume');
    assert.ok((await texts(page, '[data-panel="queue"] p')).includes('Paused — queued prompts wait here and won’t run until you resume.'));
    await page.context().close();
  });
});

describe('phone draft edit through the devserver', { skip }, () => {
  test('saving an untouched draft edits it with no removed positions and no images', async () => {
    const server = await Devserver.start();
    const token = await pairedToken(server);
    const { browser, context } = await launchBrowser(server.address);
    try {
      await context.addInitScript((t) => localStorage.setItem('halvicor_token', t), token);
      const page = await context.newPage();
      await page.goto(server.address + '/');
      await waitFor(async () => (await indicator(page)) === 'live', 'live');
      server.line(JSON.stringify({ type: 'Event', data: { type: 'Queue', data: { paused: false, running: [],
        drafts: [{ id: 7, text: 'kept photos', images: 2 }] } } }));
      await page.click('#queue-btn');
      const from = server.lines.length;
      await page.click('[data-panel="queue"] .queue-row .text');
      assert.equal((await server.next('get_draft', from)).get_draft, 7);
      await page.click('.draft-editor button:text-is("Save")');
      assert.deepEqual((await server.next('draft_ops', from)).draft_ops,
        [{ op: 'Edit', id: 7, text: 'kept photos', images: [], removed_positions: [] }]);
    } finally {
      await browser.close();
      await server.stop();
    }
  });
});

describe('phone secret through the devserver', { skip }, () => {
  test('the desk takes the secret by name; the value is nowhere on the phone afterwards', async () => {
    const server = await Devserver.start();
    const token = await pairedToken(server);
    const { browser, context } = await launchBrowser(server.address);
    const value = 'sk-live-' + Math.random().toString(36).slice(2) + '-do-not-keep';
    try {
      await context.addInitScript((t) => localStorage.setItem('halvicor_token', t), token);
      const page = await context.newPage();
      await page.goto(server.address + '/');
      await waitFor(async () => (await indicator(page)) === 'live', 'live');
      const from = server.lines.length;
      await page.evaluate(() => openMcpHub('secrets'));
      assert.equal((await server.next('mcp_hub_requested', from)).mcp_hub_requested, true);
      await page.click('[data-panel="mcp"] button:text-is("Add secret")');
      await page.fill('.secret-dialog .secret-name', '  openai_api_key ');
      await page.fill('.secret-dialog .secret-value', value);
      await page.click('.secret-dialog button:text-is("Save secret")');
      assert.deepEqual((await server.next('mcp_secret', from)).mcp_secret, { name: 'openai_api_key' });
      await waitFor(async () => (await entries(page)).includes('secret sent to desk · openai_api_key'), 'the line');
      assert.equal(await page.locator('.secret-dialog').count(), 0);
      assert.ok(!JSON.stringify(server.lines).includes(value), 'the devserver printed the value');
      const kept = await page.evaluate(async (v) => {
        const found = [];
        for (const store of [localStorage, sessionStorage]) {
          for (let i = 0; i < store.length; i += 1) if (String(store.getItem(store.key(i))).includes(v)) found.push('storage');
        }
        if (indexedDB.databases) {
          for (const db of await indexedDB.databases()) found.push('indexeddb ' + db.name);
        }
        for (const name of await caches.keys()) {
          const cache = await caches.open(name);
          for (const request of await cache.keys()) {
            const reply = await cache.match(request);
            if ((await reply.clone().text()).includes(v)) found.push('cache ' + request.url);
          }
        }
        if (document.documentElement.outerHTML.includes(v)) found.push('dom');
        for (const input of document.querySelectorAll('input, textarea')) if (input.value.includes(v)) found.push('field');
        return found;
      }, value);
      assert.deepEqual(kept, []);
    } finally {
      await browser.close();
      await server.stop();
    }
  });
});
