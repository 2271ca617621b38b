// The menu and the desk's sheets against a scripted desk: campaigns, the
// mission card's folding, the attention inbox, the project picker, traffic,
// progress, the In mind peek, Away mode and the menu's badges; then the
// frames as the devserver takes them.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { describe, test } from 'node:test';

import { Devserver, launchBrowser, pairedToken, peerSkip, waitFor } from './harness.mjs';
import { entries, indicator, playEvents, received, scriptedDesk, standInSuite } from './stand_in.mjs';

const skip = peerSkip();

const mission = (id, status, extra = {}) => ({ id, title: id.toUpperCase(), status, deps: [], agent: null, campaign: null,
  campaign_title: null, ...extra });
const texts = (page, selector) => page.locator(selector).allTextContents();
// The transcript's last line of the given text (the focus activity stays after it).
const hasLine = async (page, line) => (await entries(page)).includes(line);
// The desk drops the socket and the page stays offline (no retry reconnects
// it before the test's next tap, however slow the machine).
const goOffline = async (page) => {
  await page.evaluate(() => { scheduleRetry = () => {}; conn.socket.close(); });
  await waitFor(() => page.evaluate(() => !socketOpen()), 'the socket closed');
};
const b64url = (buffer) => Buffer.from(buffer).toString('base64url');

describe('phone menu and sheets', { skip }, () => {
  const suite = standInSuite();

  async function linked({ clock = false, init = null, push = null, path = '/', pattern = /\/watch/, hello } = {}) {
    const page = await suite.freshPage({ clock, init, push });
    const desk = await scriptedDesk(page, pattern, hello ? { hello } : {});
    await page.goto(suite.origin.origin + path);
    await waitFor(async () => {
      if ((await indicator(page)) === 'live') return true;
      if (clock) await page.clock.runFor(1);
      return false;
    }, 'live');
    return { page, desk };
  }
  const sent = (desk, type) => received(desk.last(), type);
  const menuEntry = async (page, label) => {
    if (await page.evaluate(() => document.getElementById('drawer').hidden)) await page.click('#menu-btn');
    await page.click(`#drawer .drawer-entry:has(.label:text-is("${label}"))`);
  };
  const panelButtons = (page, name) => page.evaluate((n) => [...document.querySelectorAll(`[data-panel="${n}"] .panel-body button`)]
    .map((b) => ({ label: b.textContent, disabled: b.disabled })), name);

  test('campaigns: one in review offers test and merge, disabled while running; a blocked one is highlighted', async () => {
    const { page, desk } = await linked();
    await playEvents(page, desk, [['Board', [
      mission('a', 'done', { campaign: 'c1', campaign_title: 'Alpha' }), mission('b', 'completed', { campaign: 'c1', deps: ['a'] }),
      mission('x', 'blocked', { campaign: 'c2', campaign_title: 'Beta' }), mission('y', 'in_progress', { campaign: 'c2' }),
    ]]]);
    await page.click('#menu-btn');
    const badge = await page.evaluate(() => {
      const entry = [...document.querySelectorAll('#drawer .drawer-entry')].find((e) => e.querySelector('.label').textContent === 'Campaigns');
      const b = entry.querySelector('.badge');
      return [b.textContent, b.dataset.style];
    });
    assert.deepEqual(badge, ['2', 'warn']);
    await menuEntry(page, 'Campaigns');
    assert.equal(await page.evaluate(() => document.getElementById('drawer').hidden), true, 'the menu closes');
    const boxes = await page.evaluate(() => [...document.querySelectorAll('[data-panel="campaigns"] .campaign-box')].map((b) => ({
      head: b.querySelector('b').textContent, line: b.querySelector('.dim').textContent, highlight: b.dataset.highlight === '1',
      buttons: [...b.querySelectorAll('button')].map((x) => [x.textContent, x.disabled, x.className]),
    })));
    assert.deepEqual(boxes, [
      { head: 'Alpha', line: '2/2 done · ready for review · A', highlight: false,
        buttons: [['Open on desk', false, ''], ['Launch test', false, 'primary'], ['Merge to main', false, '']] },
      { head: 'Beta', line: '0/2 done · needs attention · X', highlight: true,
        buttons: [['Open on desk', false, ''], ['Continue', false, 'primary'], ['Abort', false, '']] },
    ]);
    // A running agent: the review buttons wait; the sheet follows the next Board.
    await playEvents(page, desk, [['RunStart', {}], ['Board', [mission('a', 'done', { campaign: 'c1', campaign_title: 'Alpha' })]]]);
    assert.deepEqual((await panelButtons(page, 'campaigns')).slice(0, 3),
      [{ label: 'Open on desk', disabled: false }, { label: 'Launch test', disabled: true }, { label: 'Merge to main', disabled: true }]);
    await page.click('[data-panel="campaigns"] button:text-is("Open on desk")');
    await waitFor(() => sent(desk, 'FocusCampaign').length === 1, 'the focus');
    assert.deepEqual(sent(desk, 'FocusCampaign')[0].data, { id: 'c1' });
    assert.ok(await hasLine(page, 'Open on desk · desk notified'), 'Open on desk · desk notified');
    assert.deepEqual(await page.evaluate(() => [state.phase, state.phaseDetail]), ['campaign', 'open on desk']);
    await page.click('[data-panel="campaigns"] button:text-is("Open full mission board")');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('[data-panel]')].map((p) => p.dataset.panel)), ['board']);
    await page.context().close();
  });

  test('the board: groups in dependency order, details, focus and resume; offline says so', async () => {
    const { page, desk } = await linked();
    await playEvents(page, desk, [['Roster', [{ id: 'agt_scout', displayName: 'Scout' }]], ['Board', [
      mission('b', 'pending', { deps: ['a', 'b'], agent: 'agt_scout' }), mission('a', 'in_progress', { title: 'A very long mission title here' }),
      mission('c', 'done', { campaign: 'k', campaign_title: 'Kilo', deps: ['nowhere'] }), { id: 'bare' },
    ]]]);
    await menuEntry(page, 'Mission board');
    const groups = await texts(page, '[data-panel="board"] .board-group-head b');
    assert.deepEqual(groups, ['Missions · 0/3 done', 'Campaign · Kilo · 1/1 done']);
    assert.deepEqual(await texts(page, '[data-panel="board"] .board-line .title'), ['A very long mission title here', 'bare', 'B', 'C']);
    assert.deepEqual(await texts(page, '[data-panel="board"] .board-mission:has(.title:text-is("B")) > .dim'),
      ['◈ Scout  ·  after: A very long missi…']);
    await page.click('[data-panel="board"] .board-line:has(.title:text-is("B"))');
    assert.deepEqual(await texts(page, '[data-panel="board"] .board-mission:has(.title:text-is("B")) .board-details > div:not(.buttons)'),
      ['status: pending', 'agent: Scout', 'depends on: a', 'id: b']);
    await page.click('[data-panel="board"] .board-mission:has(.title:text-is("B")) button:text-is("Resume")');
    await waitFor(() => sent(desk, 'ResumeMission').length === 1, 'the resume');
    assert.deepEqual(sent(desk, 'ResumeMission')[0].data, { id: 'b' });
    assert.ok(await hasLine(page, 'Resume · desk notified'), 'Resume · desk notified');
    await goOffline(page);
    await page.click('[data-panel="board"] .board-mission:has(.title:text-is("B")) button:text-is("Focus on desk")');
    assert.ok(await hasLine(page, 'Focus not sent · phone is offline'), 'Focus not sent · phone is offline');
    assert.deepEqual(await page.evaluate(() => [state.phase, state.phaseDetail]), ['offline', 'Focus not sent']);
    await page.click('[data-panel="board"] button.merge');
    assert.ok(await hasLine(page, 'Merge not sent · phone is offline'), 'Merge not sent · phone is offline');
    await page.context().close();
  });

  test('the mission card stays open 4 s after its last change, as left after a tap, and folded in focus mode', async () => {
    const { page, desk } = await linked({ clock: true, init: () => localStorage.setItem('halvicor_focus_mode', '0') });
    const open = () => page.evaluate(() => {
      const card = document.querySelector('#dock .mission-card');
      return card ? card.dataset.open === '1' : null;
    });
    desk.event('Mission', { id: 'm1', title: 'Ship it', status: 'in_progress' });
    await waitFor(() => page.evaluate(() => state.phase === 'mission' && state.phaseDetail === 'in_progress'), 'the mission phase');
    assert.equal(await open(), true);
    await page.clock.runFor(2000);
    await playEvents(page, desk, [['Todos', [{ text: 'plan', status: 'done' }, { text: 'build', status: 'in-progress' }]]]);
    assert.deepEqual(await texts(page, '#dock .mission-head > span'), ['MISSION', 'Ship it', '1/2', 'Current task · build']);
    await page.clock.runFor(3900);
    assert.equal(await open(), true, 'open 3.9 s after the second change');
    await page.clock.runFor(200);
    assert.equal(await open(), false, 'folded 4 s after it');
    // Taken over by hand: it stays as left.
    await page.click('#dock .mission-head');
    assert.equal(await open(), true);
    await page.clock.runFor(10000);
    assert.equal(await open(), true);
    await page.click('#dock .mission-head button:text-is("Continue"), #dock button:text-is("Continue")');
    await waitFor(() => sent(desk, 'ResumeMission').length === 1, 'the continue');
    // A change unfolds it again; in focus mode it is drawn folded.
    await page.evaluate(() => setFocusMode(true));
    await playEvents(page, desk, [['Mission', { id: 'm1', title: 'Ship it', status: 'review' }]]);
    assert.equal(await open(), false);
    await playEvents(page, desk, [['Mission', { id: '', title: '', status: '' }]]);
    assert.equal(await page.evaluate(() => document.getElementById('dock').hidden), true);
    await page.context().close();
  });

  test('the campaign dock: the map, the focus line and folding', async () => {
    const { page, desk } = await linked({ init: () => localStorage.setItem('halvicor_focus_mode', '0') });
    await playEvents(page, desk, [['Board', [mission('s2', 'in_progress', { campaign: 'c', campaign_title: 'Crate', deps: ['s1'] }),
      mission('s1', 'done', { campaign: 'c' }), mission('s3', 'blocked', { campaign: 'c', deps: ['s2'] })]],
    ['Mission', { id: 's2', title: 'S2', status: 'in_progress' }]]);
    assert.deepEqual(await texts(page, '#dock .dock-head > *'), ['v', 'CAMPAIGN', 'Crate', '1/3']);
    assert.equal((await texts(page, '#dock .dock-line'))[0], 'Needs attention · S3 · blocked');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#dock .map-node')].map((n) => [n.textContent, n.dataset.state || ''])),
      [['✓', 'done'], ['2', 'live'], ['3', 'blocked']]);
    await page.click('#dock .dock-head');
    assert.equal(await page.locator('#dock .campaign-map').count(), 0);
    assert.equal(await page.locator('#dock .mission-card').count(), 1);
    await page.context().close();
  });

  test('the inbox: derived items before the first Attention, then the desk\'s rows and their actions', async () => {
    const { page, desk } = await linked();
    const items = () => texts(page, '[data-panel="inbox"] .inbox-item > b');
    await playEvents(page, desk, [['Board', [mission('p', 'paused')]]]);
    await menuEntry(page, 'Inbox');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('[data-panel="inbox"] .inbox-item')]
      .map((i) => [...i.children].map((c) => c.textContent))), [['1 blocked campaign step', 'P · paused', 'Review campaign']]);
    await page.click('[data-panel="inbox"] button:text-is("Review campaign")');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('[data-panel]')].map((p) => p.dataset.panel)), ['campaigns']);
    await page.click('[data-panel="campaigns"] .close');
    await playEvents(page, desk, [['AskUser', { id: 'q1', question: 'Ship?', options: ['Yes'], multi: false }], ['Attention', [
      { id: 'q1', kind: 'ask', title: 'Question', source: 'chat', action: 'Answer', target: null },
      { id: 's', kind: 'review', title: 'Chat two', source: 'desk', action: '', target: { kind: 'session', id: '7' } },
      { id: 'm', kind: 'run_failure', title: 'Mission broke', source: 'board', action: 'Look', target: { kind: 'mission', id: 'm1' } },
      { id: 'x', kind: 'note', title: 'Source thing', source: 'git', action: 'See', target: { kind: 'source', id: 'a.txt' } },
      { id: 'n', kind: 'note', title: 'Bad session', source: 'desk', action: 'Go', target: { kind: 'session', id: 'seven' } },
    ]], ['Error', 'the model refused']]);
    await menuEntry(page, 'Inbox');
    assert.deepEqual(await items(), ['Agent needs an answer', 'Chat two', 'Mission broke', 'Source thing', 'Bad session', 'Latest run error']);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('[data-panel="inbox"] .inbox-item')].map((i) => i.dataset.style)),
      ['warn', 'warn', 'err', 'warn', 'warn', 'err']);
    await page.click('[data-panel="inbox"] .inbox-item:has(b:text-is("Chat two")) button');
    await waitFor(() => sent(desk, 'SwitchSession').length === 1, 'the session switch');
    assert.deepEqual(sent(desk, 'SwitchSession')[0].data, { seq: 7 });
    assert.ok(await hasLine(page, 'Open chat · desk notified'), 'Open chat · desk notified');
    await menuEntry(page, 'Inbox');
    await page.click('[data-panel="inbox"] .inbox-item:has(b:text-is("Mission broke")) button');
    await waitFor(() => sent(desk, 'FocusMission').length === 1, 'the mission focus');
    assert.deepEqual(sent(desk, 'FocusMission')[0].data, { id: 'm1' });
    assert.ok(await hasLine(page, 'Look · desk notified'), 'Look · desk notified');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('[data-panel]')].map((p) => p.dataset.panel)), ['board']);
    await page.click('[data-panel="board"] .close');
    const before = desk.last().received.length;
    await menuEntry(page, 'Inbox');
    await page.click('[data-panel="inbox"] .inbox-item:has(b:text-is("Source thing")) button');
    await menuEntry(page, 'Inbox');
    await page.click('[data-panel="inbox"] .inbox-item:has(b:text-is("Bad session")) button');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('[data-panel]')].map((p) => p.dataset.panel)), ['campaigns']);
    await playEvents(page, desk, [['Notice', 'settle']]);
    assert.deepEqual(desk.last().received.slice(before).filter((f) => f.type !== 'Ping'), []);
    // The question item opens the question again; once resolved it says so.
    await page.click('[data-panel="campaigns"] .close');
    await menuEntry(page, 'Inbox');
    await page.click('[data-panel="inbox"] .inbox-item:has(b:text-is("Agent needs an answer")) button');
    assert.equal(await page.evaluate(() => document.getElementById('deck-agent-bubble').hidden), false);
    await page.context().close();
  });

  test('the picker: no button with one project; opens with two, keeps open on a quick re-tap, switches, says when offline', async () => {
    const { page, desk } = await linked({ clock: true, init: () => localStorage.setItem('vessarin_project_recents_v1', '{broken') });
    const one = [{ name: 'Atlas', root: '/p/atlas', active: true, running: null }];
    await playEvents(page, desk, [['Projects', one]]);
    assert.deepEqual(await page.evaluate(() => [document.getElementById('title').getAttribute('role'),
      document.getElementById('title').getAttribute('aria-label')]), [null, 'Current project: Atlas']);
    await page.click('#title');
    assert.equal(await page.locator('.peek[data-peek="projects"]').count(), 0);
    const list = [...one, { name: 'Borealis', root: '/p/bor', active: false, running: true },
      { name: 'Cedar', root: '/p/cedar', active: false, running: false }];
    await playEvents(page, desk, [['Projects', list]]);
    assert.equal(await page.getAttribute('#title', 'role'), 'button');
    assert.equal(await page.getAttribute('#title', 'aria-label'), 'Switch project: Atlas');
    await page.click('#title');
    await page.clock.runFor(200);
    await page.click('#title');
    assert.equal(await page.locator('.peek[data-peek="projects"]').count(), 1, 'a re-tap within 450 ms keeps it');
    assert.deepEqual(await texts(page, '.peek .picker-section .kicker'), ['Current project', 'Working now', 'All projects']);
    assert.deepEqual(await texts(page, '.peek .chip'), ['Atlas · current', 'Borealis', 'Cedar']);
    await page.fill('.peek input', 'ced');
    assert.deepEqual(await texts(page, '.peek .chip'), ['Cedar']);
    await page.fill('.peek input', 'zzz');
    assert.deepEqual(await texts(page, '.peek .picker-list'), ['No projects match that name.']);
    await page.fill('.peek input', '');
    await page.click('.peek .chip:text-is("Borealis")');
    await waitFor(() => sent(desk, 'SetProject').length === 1, 'the switch');
    assert.deepEqual(sent(desk, 'SetProject')[0].data, { root: '/p/bor' });
    assert.ok((await texts(page, '.peek .dim')).includes('Switching to Borealis…'));
    assert.ok(await page.evaluate(() => [...document.querySelectorAll('.peek .chip')].every((c) => c.disabled)));
    await playEvents(page, desk, [['Projects', list]]);
    assert.equal(await page.evaluate(() => state.projectSwitchPending), '');
    await goOffline(page);
    await page.click('.peek .chip:text-is("Cedar")');
    assert.deepEqual(await texts(page, '.peek .err'), ['Project switch was not sent — reconnecting.']);
    assert.equal(await page.locator('.peek[data-peek="projects"]').count(), 1);
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('.peek').count(), 0);
    await page.context().close();
  });

  test('recent projects: at most 12, the oldest dropped by a thirteenth', async () => {
    const { page } = await linked();
    const recents = await page.evaluate(() => {
      for (let i = 1; i <= 13; i += 1) render({ type: 'Projects', data: [{ name: 'p' + i, root: '/r' + i, active: true, running: null }] });
      return projectRecents();
    });
    assert.equal(recents.length, 12);
    assert.equal(recents[0], '/r13');
    assert.ok(!recents.includes('/r1'));
    await page.context().close();
  });

  test('traffic: an unlimited worktree row never highlights; the last six deferrals, newest first', async () => {
    const { page, desk } = await linked();
    await menuEntry(page, 'Agent traffic');
    assert.deepEqual(await texts(page, '[data-panel="traffic"] .panel-body p'),
      ['No traffic data yet — it arrives as soon as the desk publishes a snapshot.']);
    await playEvents(page, desk, [['BgJobs', [{ id: 1, command: 'make', elapsed_secs: 1, started_unix_ms: 0, running: true }]],
      ['Traffic', { writers: 1, writer_limit: 1, worktrees: 3, worktree_limit: 0, conductor_active: true,
        deferrals: ['d1', 'd2', 'd3', 'd4', 'd5', 'd6', 'd7', 'd8'] }]]);
    const rows = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll('[data-panel="traffic"] .traffic-row')]
      .map((r) => [r.querySelector('.label').textContent, [r.querySelector('.value').textContent, r.querySelector('.value').dataset.hot === '1']])));
    assert.deepEqual(rows['Main-tree writer'], ['1 / 1', true]);
    assert.deepEqual(rows['Isolated worktrees'], ['3 / 0', false]);
    assert.deepEqual(rows['Pending merge-backs'], ['0', false]);
    assert.deepEqual(rows['Background tasks'], ['1', true]);
    assert.deepEqual(rows['Campaign active'], ['yes', true]);
    assert.deepEqual(await texts(page, '[data-panel="traffic"] .deferrals .dim'), ['d8', 'd7', 'd6', 'd5', 'd4', 'd3']);
    await page.context().close();
  });

  test('progress: asks the desk, shows tiles and achievements; offline says so', async () => {
    const { page, desk } = await linked();
    await menuEntry(page, 'Progress');
    assert.deepEqual(await texts(page, '[data-panel="progress"] .panel-body'), ['Loading progress…']);
    await waitFor(() => sent(desk, 'GetProgress').length === 1, 'the request');
    await playEvents(page, desk, [['Progress', { stats: { changesTotal: 12, fixes: 2, dayStreak: 4 }, achievements: [
      { id: 'a', title: 'First steps', desc: 'Make changes', iconKey: 'x', value: 3, tiersReached: 0, totalTiers: 3, tierLabel: '',
        nextThreshold: 10, earnedAt: null },
      { id: 'b', title: 'Veteran', desc: 'All tiers', iconKey: 'y', value: 500, tiersReached: 3, totalTiers: 3, tierLabel: 'Gold',
        nextThreshold: null, earnedAt: 'x' },
    ] }]]);
    assert.deepEqual(await texts(page, '[data-panel="progress"] .tile'),
      ['12Changes', '0Features', '2Fixes', '0Missions', '0Brain Lv', '4Day streak']);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('[data-panel="progress"] .achievement')].map((a) => [
      a.querySelector('.star').textContent, a.querySelector('.star').style.color, a.querySelector('.title').textContent,
      a.querySelector('.value').textContent])),
    [['☆', 'rgb(138, 138, 138)', 'First steps', '3/10'], ['★', 'rgb(57, 217, 138)', 'Veteran · Gold', '500']]);
    await page.click('[data-panel="progress"] .close');
    await goOffline(page);
    await menuEntry(page, 'Progress');
    assert.deepEqual(await texts(page, '[data-panel="progress"] .panel-body'), ['Couldn\'t load progress — phone is offline.']);
    await page.context().close();
  });

  test('In mind: from the brain and the recall line, grouped memories and the context budget', async () => {
    const { page, desk } = await linked({ init: () => localStorage.setItem('halvicor_focus_mode', '0') });
    await page.click('#deck-brain');
    assert.deepEqual(await texts(page, '.peek[data-peek="mind"] > *'), ['IN MIND · idle', 'No memories recalled for this run yet.']);
    await page.click('#scroller');
    assert.equal(await page.locator('.peek').count(), 0, 'a tap outside closes it');
    await playEvents(page, desk, [['Recalled', [
      { id: '1', kind: 'lesson', origin: 'project', text: '\n  Use the ring buffer\nmore', flags: [], via: [], aliases: [] },
      { id: '2', kind: '', origin: 'project', text: '', flags: [], via: [], aliases: [] },
      { id: '3', kind: 'lesson', origin: 'global', text: 'Second lesson', flags: [], via: [], aliases: [] },
    ]], ['ContextBreakdown', { sections: [{ label: 'system', tokens: 300, detail: '' }, { label: '', tokens: 100, detail: '' },
      { label: 'none', tokens: 0, detail: '' }], total_tokens: 0 }]]);
    await page.click('#transcript [data-peek="mind"] >> nth=0');
    assert.equal(await page.textContent('.peek .speech-head'), 'IN MIND · 3');
    assert.deepEqual(await texts(page, '.peek .mind-group > summary'), ['lesson · 2 Use the ring buffer', 'memory · 1 memory']);
    assert.deepEqual(await texts(page, '.peek .budget-row'), ['system~300', 'section~100']);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.peek .budget-row .fill')].map((f) => f.style.width)),
      ['75%', '25%']);
    await playEvents(page, desk, [['Recalled', []]]);
    assert.equal(await page.textContent('.peek .speech-head'), 'IN MIND · idle', 'refilled while open');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('.peek').count(), 0);
    await page.context().close();
  });

  test('the menu: identity, chats, display and more; the badges of source control and the queue', async () => {
    const { page, desk } = await linked();
    await playEvents(page, desk, [['Projects', [{ name: 'Atlas', root: '/a', active: true, running: null }]], ['Sessions', [
      { seq: 1, label: 'Main chat', running: false, needs_you: false, active: true, console: false },
      { seq: 2, label: 'A second chat with a long label', running: true, needs_you: false, active: false, console: false },
      { seq: 3, label: '', running: false, needs_you: true, active: false, console: false },
    ]], ['ModelSelected', 'm1'], ['Mode', 'Plan']]);
    await page.click('#menu-btn');
    assert.equal(await page.textContent('#drawer .project'), 'Atlas');
    assert.deepEqual(await texts(page, '#drawer .pill'), [await page.evaluate(() => state.phase), 'Lead']);
    assert.equal(await page.textContent('#drawer .drawer-identity .dim'), 'm1 · Plan · direct');
    assert.deepEqual(await texts(page, '#drawer .drawer-section:has(> .kicker:text-is("Go")) .label'), ['Campaigns', 'Mission board', 'Source control', 'Capabilities', 'Queue manager', 'Tasks', 'Agent traffic', 'Progress']);
    assert.deepEqual(await page.evaluate(() => [...[...document.querySelectorAll('#drawer .drawer-section')]
      .find((s) => s.querySelector('.kicker').textContent === 'Chats').querySelectorAll('.drawer-entry')].map((e) => e.textContent)),
    ['▸Main chat', '●A second chat with a …', '!chatask']);
    await page.click('#drawer .drawer-entry:has-text("A second chat")');
    await waitFor(() => sent(desk, 'SwitchSession').length === 1, 'the chat switch');
    assert.deepEqual(sent(desk, 'SwitchSession')[0].data, { seq: 2 });
    assert.equal(await page.evaluate(() => document.getElementById('drawer').hidden), true);
    await page.click('#menu-btn');
    await page.click('#drawer .drawer-entry:has-text("Focus mode: on")');
    assert.equal(await page.evaluate(() => localStorage.getItem('halvicor_focus_mode')), '0');
    await page.click('#drawer .choice-row:has-text("Enter key") button:text-is("New line")');
    assert.equal(await page.evaluate(() => localStorage.getItem('halvicor_enter_sends')), '0');
    await page.click('#drawer .more > summary');
    await page.click('#drawer .choice-row:has-text("When busy") button:text-is("Steer")');
    assert.equal(await page.evaluate(() => localStorage.getItem('halvicor_busy_send')), 'steer');
    assert.equal(await page.getAttribute('#drawer .choice-row:has-text("When busy") button:text-is("Steer")', 'aria-pressed'), 'true');
    await page.click('#drawer .drawer-entry:has-text("Clear transcript")');
    assert.equal(await page.evaluate(() => document.getElementById('transcript').childElementCount), 0);
    await page.click('#menu-btn');
    assert.equal(await page.evaluate(() => document.querySelector('#drawer .more').open), true, 'More stays open');
    // The badges, redrawn in the open menu.
    const badge = (label) => page.evaluate((l) => {
      const entry = [...document.querySelectorAll('#drawer .drawer-entry')].find((e) => e.querySelector('.label').textContent === l);
      const b = entry && entry.querySelector('.badge');
      return b ? [b.textContent, b.dataset.style || ''] : null;
    }, label);
    await playEvents(page, desk, [['SourceControl', { is_repo: true, branch: 'main', upstream: 'origin/main', ahead: 1, behind: 0,
      staged: ['a'], unstaged: ['b'], untracked: ['c'], conflicted: [], error: null }], ['Queue', { paused: true, running: [], drafts: [] }]]);
    assert.deepEqual(await badge('Source control'), ['3', 'warn']);
    assert.deepEqual(await badge('Queue manager'), ['hold', 'warn']);
    await playEvents(page, desk, [['Queue', { paused: false, running: [{ id: 1, text: 'x', images: 0 }], drafts: [] }],
      ['SourceControl', { is_repo: true, branch: 'main', upstream: 'origin/main', ahead: 0, behind: 0, staged: ['a'], unstaged: [],
        untracked: [], conflicted: [], error: null }]]);
    assert.deepEqual(await badge('Queue manager'), ['1', '']);
    assert.deepEqual(await badge('Source control'), ['1', '']);
    assert.equal(await page.textContent('#statusline'), 'main');
    await page.context().close();
  });

  test('Away mode: a switch stores the four rules and renews the subscription with them', async () => {
    const key = b64url(crypto.createECDH('prime256v1').generateKeys());
    const { page, desk } = await linked({ path: '/?room=r1&key=k', pattern: /\/relay\/phone/,
      hello: { protocol: 1, transports: ['relay'], vapid: key },
      push: { p256dh: b64url(crypto.createECDH('prime256v1').generateKeys()), auth: b64url(crypto.randomBytes(16)) },
      init: () => localStorage.setItem('halvicor_push', '1') });
    await page.click('#menu-btn');
    await page.click('#drawer .more > summary');
    await page.click('#drawer .drawer-entry:has-text("Notification rules")');
    assert.deepEqual(await texts(page, '[data-panel="away"] .panel-body > p'), [
      'Choose what earns your attention while you are away. These rules apply only to this paired phone.', 'Changes sync over Cloud Relay.']);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('[data-panel="away"] input')].map((i) => [i.dataset.rule, i.checked])),
      [['asks', true], ['failures', true], ['attention', true], ['completion', false]]);
    // The desk's key in Hello renewed it once already.
    const before = sent(desk, 'SubscribePush').length;
    await page.click('[data-panel="away"] .away-rule:has-text("Finished work") input');
    await waitFor(() => sent(desk, 'SubscribePush').length === before + 1, 'the subscription');
    assert.deepEqual(sent(desk, 'SubscribePush')[before].data.away, { asks: true, failures: true, attention: true, completion: true });
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('vessarin_away_rules_v1'))),
      { asks: true, failures: true, attention: true, completion: true });
    await waitFor(async () => (await texts(page, '[data-panel="away"] .state'))[0] === 'Rules saved to this paired phone.', 'saved');
    await page.context().close();
  });

  test('Away mode without push support: the lead, the state line and the iPhone note only', async () => {
    const { page } = await linked({ init: () => { delete window.PushManager; } });
    await page.evaluate(() => openAwayMode());
    assert.deepEqual(await texts(page, '[data-panel="away"] .panel-body > *'), [
      'Choose what earns your attention while you are away. These rules apply only to this paired phone.',
      'This browser does not support push notifications here.',
      'On iPhone: Share → Add to Home Screen, open the installed app, then enable the bell.']);
    await page.context().close();
  });

  test('bad snapshots: a Board without titles, a Traffic without keys, a non-list Attention', async () => {
    const { page, desk } = await linked();
    await playEvents(page, desk, [['Board', [{ id: 'q' }, 'junk', { id: 'r', deps: 'x', status: 5 }]], ['Traffic', {}], ['Attention', 'nope']]);
    await menuEntry(page, 'Mission board');
    assert.deepEqual(await texts(page, '[data-panel="board"] .board-line .title'), ['q', 'r']);
    await page.click('[data-panel="board"] .close');
    await menuEntry(page, 'Agent traffic');
    assert.deepEqual(await texts(page, '[data-panel="traffic"] .traffic-row .value'),
      ['0 / 0', '0 / 0', '0', '0', '0', '0', '0', '0', '0', 'no', '0', '0']);
    assert.equal(await page.evaluate(() => attentionItems().length), 0);
    await page.context().close();
  });
});

describe('phone menu through the devserver', { skip }, () => {
  test('the desk takes the board, picker, chat and progress frames', async () => {
    const server = await Devserver.start();
    const token = await pairedToken(server);
    const { browser, context } = await launchBrowser(server.address, { serviceWorkers: 'block' });
    const event = (type, data) => server.line(JSON.stringify({ type: 'Event', data: { type, data } }));
    try {
      await context.addInitScript((t) => localStorage.setItem('halvicor_token', t), token);
      const page = await context.newPage();
      await page.goto(server.address + '/');
      await waitFor(async () => (await indicator(page)) === 'live', 'live');
      const from = server.lines.length;
      // The project comes first: a project switch empties the board.
      event('Projects', [{ name: 'A', root: '/a', active: true, running: null }, { name: 'B', root: '/b', active: false, running: null }]);
      event('Board', [mission('m7', 'paused', { campaign: 'c9', campaign_title: 'Nine' })]);
      event('Sessions', [{ seq: 1, label: 'one', running: false, needs_you: false, active: true, console: false },
        { seq: 4, label: 'four', running: false, needs_you: false, active: false, console: false }]);
      await waitFor(() => page.evaluate(() => state.board.length === 1 && state.sessions.length === 2), 'the snapshots');
      await page.click('#menu-btn');
      await page.click('#drawer .drawer-entry:has(.label:text-is("Mission board"))');
      await page.click('[data-panel="board"] .board-line');
      await page.click('[data-panel="board"] button:text-is("Focus on desk")');
      assert.equal((await server.next('focus_mission', from)).focus_mission, 'm7');
      await page.click('[data-panel="board"] button:text-is("Resume")');
      assert.equal((await server.next('resume_mission', from)).resume_mission, 'm7');
      await page.click('[data-panel="board"] button.merge');
      assert.equal((await server.next('campaign_merge', from)).campaign_merge, 'c9');
      await page.click('[data-panel="board"] .close');
      await page.click('#menu-btn');
      await page.click('#drawer .drawer-entry:has(.label:text-is("Campaigns"))');
      await page.click('[data-panel="campaigns"] button:text-is("Continue")');
      assert.equal((await server.next('start_campaign', from)).start_campaign, 'c9');
      await page.click('[data-panel="campaigns"] button:text-is("Abort")');
      assert.equal((await server.next('abort_campaign', from)).abort_campaign, 'c9');
      await page.click('[data-panel="campaigns"] .close');
      await page.click('#menu-btn');
      await page.click('#drawer .drawer-entry:has-text("four")');
      assert.equal((await server.next('switch_session', from)).switch_session, 4);
      await page.click('#title');
      await page.click('.peek .chip:text-is("B")');
      assert.equal((await server.next('project_root', from)).project_root, '/b');
      await page.keyboard.press('Escape');
      await page.click('#menu-btn');
      await page.click('#drawer .drawer-entry:has(.label:text-is("Progress"))');
      assert.equal((await server.next('progress_requested', from)).progress_requested, true);
    } finally {
      await browser.close();
      await server.stop();
    }
  });
});
