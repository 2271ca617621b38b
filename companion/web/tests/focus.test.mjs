// Focus mode and the specialists against a scripted desk: action groups,
// closing at the end of a run, the count-up, late events of a dropped run,
// delegations with faces, wait labels and report entries; and a question
// answered through the real devserver.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { Devserver, launchBrowser, pairedToken, peerSkip, waitFor } from './harness.mjs';
import { entries, indicator, playEvents, scriptedDesk, standInSuite } from './stand_in.mjs';

const skip = peerSkip();
const ENDED = 'The run ended before this action reported a result.';

describe('phone focus mode', { skip }, () => {
  const suite = standInSuite();

  async function linked({ clock = false } = {}) {
    const page = await suite.freshPage({ clock });
    const desk = await scriptedDesk(page, /\/watch/);
    await page.goto(suite.origin.origin + '/');
    if (clock) {
      await waitFor(async () => {
        if ((await indicator(page)) === 'live') return true;
        await page.clock.runFor(1);
        return false;
      }, 'live');
    } else {
      await waitFor(async () => (await indicator(page)) === 'live', 'live');
    }
    return { page, desk };
  }
  const play = playEvents;
  const groups = (page) => page.evaluate(() => [...document.querySelectorAll('[data-kind="actions"]')].map((n) => ({
    head: n.querySelector('.actions-head').textContent, dot: n.dataset.dot, live: n.dataset.live === '1',
    rows: [...n.querySelectorAll('.rows .row')].map((r) => r.textContent) })));
  // The line's whole text (its visible label is revealed glyph by glyph).
  const activity = (page) => page.evaluate(() => document.querySelector('[data-kind="activity"]')?.dataset.text ?? null);

  test('actions gather into one card; a line closes it, an End closes pending ones as failed', async () => {
    const { page, desk } = await linked();
    desk.event('RunStart', { established: false });
    await waitFor(async () => (await activity(page)) === 'Connecting to the agent…', 'the dialling activity');
    desk.event('ToolStart', { id: 'r1', name: 'Read', summary: 'Read src/a.c' });
    desk.event('ToolStart', { id: 'b1', name: 'Bash', summary: 'Bash $ make' });
    desk.event('ToolStart', { name: 'Grep', summary: 'no id' });
    await waitFor(async () => (await activity(page)) === 'Reviewing project files…', 'the id-less start');
    desk.event('ToolDone', { id: 'r1', ok: true, result: 'text' });
    await waitFor(async () => (await groups(page)).length === 1, 'the live card');
    assert.deepEqual(await groups(page), [{ head: '+Read and updated files 1 action>', dot: 'ok', live: true, rows: ['+ Reviewed project files · src/a.c'] }]);
    assert.equal(await activity(page), 'Continuing the task…');
    // The live card and the activity line stay last.
    let shown = await entries(page);
    assert.deepEqual(shown.slice(-2).map((e) => e.slice(0, 5)), ['+Read', 'Conti']);
    // A line closes the group; the pending Bash waits in a sealed one.
    await play(page, desk, [['Notice', 'a line']]);
    shown = await entries(page);
    assert.equal((await groups(page))[0].head, '+Read and updated files 1 action · complete>');
    desk.event('ToolStart', { id: 'e1', name: 'Edit', summary: 'Edit src/b.c' });
    desk.event('ToolStart', { id: 'm1', name: 'MissionTodos', summary: 'MissionTodos update' });
    desk.event('ToolDone', { id: 'b1', ok: false, result: 'make failed' });
    await waitFor(async () => (await groups(page)).length === 2, 'the sealed group closed');
    assert.deepEqual((await groups(page))[1], { head: '!An action needs attention 1 action · needs attention>', dot: 'err', live: false,
      rows: ['! Ran checks · $ make'] });
    assert.equal(await activity(page), 'Checking a result before continuing…');
    desk.event('End', { stop_reason: 'EndTurn' });
    await waitFor(async () => (await groups(page)).length === 3, 'the forced close');
    assert.deepEqual((await groups(page))[2], { head: '!An action needs attention 2 actions · needs attention>', dot: 'err', live: false,
      rows: [`! Updated project files · ${ENDED}`, `! Updated the work plan · ${ENDED}`] });
    assert.equal(await activity(page), null);
    await page.click('[data-kind="actions"] .actions-head');
    assert.equal(await page.evaluate(() => document.querySelector('[data-kind="actions"] .caret').textContent), 'v');
    await page.context().close();
  });

  test('three pending actions at End: needs attention, three rows', async () => {
    const { page, desk } = await linked();
    await play(page, desk, [['RunStart', { established: true }], ['ToolStart', { id: 'a', name: 'Read', summary: 'Read x' }],
      ['ToolStart', { id: 'b', name: 'Bash', summary: 'Bash ls' }], ['ToolStart', { id: 'c', name: 'Todo', summary: 'Todo y' }],
      ['End', { stop_reason: 'EndTurn' }]]);
    const [group] = await groups(page);
    assert.match(group.head, /3 actions · needs attention/);
    assert.deepEqual(group.rows, [`! Reviewed project files · ${ENDED}`, `! Ran checks · ${ENDED}`, `! Completed an action · ${ENDED}`]);
    await page.context().close();
  });

  test('a delegation: a face, the wait label, and a report entry', async () => {
    const { page, desk } = await linked();
    await play(page, desk, [['RunStart', { established: true }],
      ['ToolStart', { id: 'd1', name: 'Delegate', summary: 'Delegate → Scout: map the repo' }]]);
    assert.equal(await activity(page), 'Waiting on Scout…');
    const disc = await page.evaluate(() => {
      const f = document.querySelector('[data-kind="activity"] .face');
      return [f.dataset.faceName, f.textContent, f.title, f.style.background];
    });
    assert.deepEqual(disc, ['Scout', 'S', 'Scout · scout', 'rgb(224, 106, 209)']);
    await play(page, desk, [['SubProgress', { id: 'd1', label: 'reading files' }],
      ['ToolStart', { id: 'd2', name: 'Delegate', summary: 'delegate->Reviewer' }],
      ['ToolStart', { id: 'd3', name: 'Delegate', summary: 'Delegate → scout: again' }]]);
    assert.equal(await activity(page), 'Waiting on specialists…');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('[data-kind="activity"] .face')].map((f) => f.dataset.faceName)),
      ['Scout', 'Reviewer']);
    await play(page, desk, [['ToolDone', { id: 'd3', ok: true, result: 'again' }]]);
    await page.evaluate(() => document.querySelectorAll('[data-kind="report"]').forEach((n) => n.remove()));
    await play(page, desk, [['ToolDone', { id: 'd2', ok: true, result: '' }]]);
    assert.equal(await activity(page), 'Waiting on Scout…');
    await play(page, desk, [['ToolDone', { id: 'd1', ok: true, result: '**Done**: three folders' }]]);
    assert.equal(await activity(page), 'Continuing the task…');
    const reports = await page.evaluate(() => [...document.querySelectorAll('[data-kind="report"]')].map((n) => n.textContent));
    assert.deepEqual(reports, ['R Reviewer finished a report', 'S Scout finished a report']);
    await page.locator('[data-kind="report"] .face').last().click();
    assert.deepEqual(await page.evaluate(() => [document.querySelector('.report-bubble .kicker').textContent,
      document.querySelector('.report-bubble .md').innerHTML]), ['SCOUT · REPORT', '<p><strong>Done</strong>: three folders</p>']);
    await page.click('#title');
    assert.equal(await page.evaluate(() => document.querySelectorAll('.report-bubble').length), 0);
    // The reviewer's report had no body: its task is empty too.
    await page.locator('[data-kind="report"] .face').first().click();
    assert.equal(await page.evaluate(() => document.querySelector('.report-bubble .md').textContent), 'No report body.');
    // A roster with a colour for Scout redraws the drawn faces.
    await play(page, desk, [['Roster', [{ id: 'agt_scout', displayName: 'Scout', class: 'scout', color: '#123456' }]]]);
    assert.equal(await page.evaluate(() => document.querySelector('[data-face-name="Scout"]').style.background), 'rgb(18, 52, 86)');
    await page.context().close();
  });

  test('the count-up: 2 to 5 over 450 ms, by one at once, at once under reduced motion', async () => {
    const { page, desk } = await linked({ clock: true });
    const start = async () => {
      desk.event('RunStart', { established: true });
      for (const id of ['t1', 't2', 't3', 't4', 't5']) desk.event('ToolStart', { id, name: 'Read', summary: `Read ${id}` });
      desk.event('ToolDone', { id: 't1', ok: true, result: '' });
      desk.event('ToolDone', { id: 't2', ok: true, result: '' });
      await waitFor(async () => (await groups(page)).some((g) => g.live && g.head.includes('2 actions')), 'two done');
    };
    const count = () => page.evaluate(() => document.querySelector('[data-live] .count').textContent);
    // Three done in one go, as a burst of events the page takes together.
    const three = () => page.evaluate(() => {
      const group = focus.group;
      for (const item of group.items) item.done = true;
      paintFocusGroup(group);
    });
    await start();
    await three();
    assert.equal(await count(), '2 actions');
    await page.clock.runFor(449);
    assert.notEqual(await count(), '5 actions');
    await page.clock.runFor(1);
    assert.equal(await count(), '5 actions');
    assert.equal(await page.evaluate(() => document.querySelector('[data-live] .bump').textContent), '+3');
    await page.clock.runFor(800);
    assert.equal(await page.evaluate(() => document.querySelector('[data-live] .bump').textContent), '');
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await start();
    await three();
    assert.equal(await count(), '5 actions');
    await page.context().close();
  });

  test('a late ToolDone after a reconnect changes nothing', async () => {
    const { page, desk } = await linked();
    await play(page, desk, [['RunStart', { established: true }], ['ToolStart', { id: 'r1', name: 'Read', summary: 'Read a' }],
      ['ToolStart', { id: 'r2', name: 'Read', summary: 'Read b' }], ['ToolDone', { id: 'r1', ok: true, result: '' }]]);
    assert.equal((await groups(page)).length, 1);
    desk.last().ws.close({ code: 1001 });
    await desk.waitConnections(2);
    await waitFor(async () => (await indicator(page)) === 'live', 'live again');
    const before = await groups(page);
    assert.deepEqual(before.map((g) => g.live), [false], 'the live card of the dropped run went');
    await play(page, desk, [['ToolDone', { id: 'r2', ok: false, result: 'late' }], ['RunStart', { established: true }],
      ['ToolDone', { id: 'r2', ok: true, result: 'late' }]]);
    assert.deepEqual(await groups(page), before);
    assert.equal(await page.evaluate(() => document.querySelectorAll('.card[data-kind="err"]').length), 0);
    await page.context().close();
  });

  test('focus mode leaves out the routine hooks and keeps the others', async () => {
    const { page, desk } = await linked();
    const hook = (event, status, detail) => ['Hook', { event, status, detail }];
    const shown = await play(page, desk, [hook('SessionStart', 'Skipped', 'No SessionStart hooks configured.'),
      hook('UserPromptSubmitted', 'skipped', 'No UserPromptSubmitted hooks configured.'),
      hook('RunFinished', 'ran', 'Ran 2 RunFinished hooks.'), hook('PreMissionComplete', 'skipped', 'No PreMissionComplete hooks configured.'),
      hook('SessionStart', 'skipped', 'No RunFinished hooks configured.'), hook('RunFinished', 'blocked', 'policy'),
      hook('', 'ran', '')]);
    assert.deepEqual(shown, ['⚑ SessionStart · skipped — No RunFinished hooks configured.', '⚑ RunFinished · blocked — policy',
      '⚑ lifecycle · ran']);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#transcript > .node:not([data-kind="notice"])')].map((n) => n.dataset.kind || '')),
      ['', 'err', '']);
    await page.context().close();
  });

  test('a replay gathers its actions into one card; delegations become reports', async () => {
    const { page, desk } = await linked();
    desk.event('Projects', [{ name: 'P', root: '/p', active: true, running: false }]);
    const shown = await play(page, desk, [['RemoteHistory', { root: '/p', items: [{ User: 'do it' },
      { Action: { name: 'Read', summary: 'Read a.c', result: 'x', ok: true } }, { Action: { name: 'LoadTools', summary: '', ok: true } },
      { Action: { name: 'Bash', summary: 'Bash make', result: '[exit 1]', ok: false } },
      { Action: { name: 'Delegate', summary: 'Delegate → Scribe: notes', result: 'written', ok: true } }, { Assistant: 'Done.' }] }]]);
    assert.deepEqual(shown, ['— catching up · conversation —', 'do it', 'S Scribe finished a report',
      '!An action needs attention 2 actions · needs attention>+ Reviewed project files · a.c! Ran checks · $ make', 'Done.']);
    await page.context().close();
  });

  test('the activity line is revealed glyph by glyph, then a caret; at once under reduced motion', async () => {
    const shown = (page) => page.evaluate(() => {
      const label = document.querySelector('[data-kind="activity"] .label');
      return { text: [...label.childNodes].filter((n) => n.nodeType === 3).map((n) => n.textContent).join(''),
        trail: label.querySelectorAll('span:not(.caret)').length, caret: !!label.querySelector('.caret'),
        hidden: label.getAttribute('aria-hidden'), twin: document.querySelector('[data-kind="activity"] .label-text').textContent };
    });
    const { page, desk } = await linked({ clock: true });
    desk.event('RunStart', { established: true });
    await waitFor(async () => {
      await page.clock.runFor(1);
      return (await activity(page)) === 'Working on the task…';
    }, 'the activity line');
    // 22 characters take 1.21 s; a trail of glyphs follows what is shown.
    const early = await shown(page);
    assert.ok(early.text.length < 22 && 'Working on the task...'.startsWith(early.text), early.text);
    assert.ok(early.trail > 0 && early.trail <= 8, String(early.trail));
    assert.equal(early.caret, false);
    await page.clock.runFor(1300);
    assert.deepEqual(await shown(page), { text: 'Working on the task...', trail: 0, caret: true, hidden: 'true', twin: 'Working on the task…' });
    // A new label starts its reveal again.
    desk.event('ToolStart', { id: 'r1', name: 'Read', summary: 'Read src/a.c' });
    await waitFor(async () => {
      await page.clock.runFor(1);
      return (await activity(page)) === 'Reviewing project files…';
    }, 'the next label');
    assert.equal((await shown(page)).caret, false);
    await page.context().close();

    const calm = await linked();
    await calm.page.emulateMedia({ reducedMotion: 'reduce' });
    await play(calm.page, calm.desk, [['RunStart', { established: true }]]);
    assert.deepEqual(await shown(calm.page), { text: 'Working on the task...', trail: 0, caret: false, hidden: 'true', twin: 'Working on the task…' });
    await calm.page.context().close();
  });

  test('switching focus mode off and on hides and shows the activity line', async () => {
    const { page, desk } = await linked();
    await play(page, desk, [['RunStart', { established: true }]]);
    assert.equal(await activity(page), 'Working on the task…');
    // A streaming paragraph takes the line's place until another entry comes.
    desk.event('Text', 'writing');
    await waitFor(async () => (await activity(page)) === null, 'the paragraph in its place');
    await play(page, desk, [['AskUser', { id: 'q', question: 'ok?' }]]);
    assert.equal(await activity(page), 'Working on the task…');
    assert.equal((await entries(page)).at(-1), 'Working on the task…');
    await page.evaluate(() => setFocusMode(false));
    assert.equal(await activity(page), null);
    await page.evaluate(() => setFocusMode(true));
    assert.equal(await activity(page), 'Working on the task…');
    await page.context().close();
  });

  test('a background job keeps the line while the agent is idle; its end takes the line; outside focus mode none', async () => {
    const { page, desk } = await linked();
    const job = { id: 7, command: 'npm run dev', elapsed_secs: 3, started_unix_ms: 0, running: true };
    await play(page, desk, [['BgJobs', [job]]]);
    assert.equal(await activity(page), 'Background task · npm run dev');
    assert.equal((await entries(page)).at(-1), 'Background task · npm run dev');
    await play(page, desk, [['BgJobs', [{ ...job, command: '' }, { ...job, id: 8, command: 'make' }]]]);
    assert.equal(await activity(page), 'Background task · task +1');
    await play(page, desk, [['BgJobs', [{ ...job, running: false }]]]);
    assert.equal(await activity(page), null);
    await page.evaluate(() => setFocusMode(false));
    await play(page, desk, [['BgJobs', [job]]]);
    assert.equal(await activity(page), null);
    await page.evaluate(() => setFocusMode(true));
    assert.equal(await activity(page), 'Background task · npm run dev');
    // A run's own activity goes first; after it, the job keeps the line.
    await play(page, desk, [['RunStart', { established: true }]]);
    assert.equal(await activity(page), 'Working on the task…');
    await play(page, desk, [['End', { stop_reason: 'idle' }]]);
    assert.equal(await activity(page), 'Background task · npm run dev');
    await page.context().close();
  });
});

describe('phone question through the devserver', { skip }, () => {
  test('a multiple-choice answer reaches the desk as one text', async () => {
    const server = await Devserver.start();
    const token = await pairedToken(server);
    const { browser, context } = await launchBrowser(server.address, { serviceWorkers: 'block' });
    try {
      await context.addInitScript((t) => localStorage.setItem('halvicor_token', t), token);
      const page = await context.newPage();
      await page.goto(server.address + '/');
      await waitFor(async () => (await indicator(page)) === 'live', 'live');
      server.control({ control: 'ask', id: 'q9' });
      server.line(JSON.stringify({ type: 'Event', data: { type: 'AskUser', data: { id: 'q9', question: 'Which?', options: ['A', 'B'], multi: true } } }));
      await page.click('.ask .chip >> text=A');
      await page.click('.ask .chip >> text=B');
      await page.fill('.ask input', 'and more');
      const from = server.lines.length;
      await page.click('.ask .send');
      assert.deepEqual((await server.next('answer', from)).answer, { id: 'q9', text: 'A, B, and more' });
    } finally {
      await browser.close();
      await server.stop();
    }
  });
});
