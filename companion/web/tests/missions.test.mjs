// The board's mission order, status words and campaigns on their own, run
// from the page's source file in a fresh script context.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const here = path.dirname(fileURLToPath(import.meta.url));
const source = readFileSync(path.join(here, '../page/missions.js'), 'utf8');
const { topoSort, campaignGroups, boardEntry, statusLive, statusNeedsAttention, statusDone, statusDot } = vm.runInNewContext(
  source + '\n({ topoSort, campaignGroups, boardEntry, statusLive, statusNeedsAttention, statusDone, statusDot });');

// Values from the script's own realm, as plain ones of this realm.
const plain = (v) => JSON.parse(JSON.stringify(v));
const m = (id, deps = [], extra = {}) => boardEntry({ id, title: id.toUpperCase(), status: 'pending', deps, ...extra });
const order = (list) => plain(topoSort(list).map((x) => x.id));

test('missions follow their dependencies; unknown ones are ignored, cycles come last in board order', () => {
  const cases = [
    [[m('b', ['a']), m('a'), m('c', ['gone'])], ['a', 'c', 'b']],
    [[m('x', ['y']), m('a'), m('y', ['x']), m('b', ['a'])], ['a', 'b', 'x', 'y']],
    [[m('s', ['s']), m('t', ['s'])], ['s', 't']],
    [[m('c', ['a', 'b']), m('b', ['a']), m('a')], ['a', 'b', 'c']],
    [[m('d', ['a', 'a']), m('a')], ['a', 'd']],
    [[], []],
  ];
  for (const [list, want] of cases) assert.deepEqual(order(list), want, JSON.stringify(list.map((x) => [x.id, x.deps])));
});

test('500 missions in a chain listed backwards come out in chain order', () => {
  const list = [];
  for (let i = 499; i >= 0; i -= 1) list.push(m('m' + i, i ? ['m' + (i - 1)] : []));
  const out = order(list);
  assert.equal(out.length, 500);
  assert.deepEqual(out.slice(0, 3), ['m0', 'm1', 'm2']);
  assert.equal(out[499], 'm499');
});

test('status words and board dots', () => {
  const cases = [
    // status, live, needs attention, done, dot
    ['in_progress', true, false, false, 'pending'],
    ['In Progress', true, false, false, 'pending'],
    ['running', true, false, false, 'reason'],
    ['claimed', true, false, false, 'pending'],
    ['blocked', false, true, false, 'err'],
    ['paused', false, true, false, 'reason'],
    ['stuck', false, true, false, 'reason'],
    ['failed', false, true, false, 'err'],
    ['done', false, false, true, 'ok'],
    ['Completed', false, false, true, 'ok'],
    ['review', false, false, false, 'pending'],
    ['', false, false, false, 'reason'],
  ];
  for (const [status, live, attention, done, dot] of cases) {
    assert.deepEqual([statusLive(status), statusNeedsAttention(status), statusDone(status), statusDot(status).kind],
      [live, attention, done, dot], status);
  }
});

test('campaigns: kind, counts, title and focus mission', () => {
  const board = [
    m('a', [], { campaign: 'c1', status: 'done', campaign_title: 'First' }),
    m('b', ['a'], { campaign: 'c1', status: 'done' }),
    m('x', [], { campaign: 'c2', status: 'in_progress' }),
    m('y', [], { campaign: 'c2', status: 'blocked', campaign_title: 'Second' }),
    m('z', [], { status: 'blocked' }),
    m('r', [], { campaign: 'c3', status: 'pending' }),
  ];
  const groups = campaignGroups(board);
  assert.deepEqual(plain(groups.map((g) => [g.id, g.title, g.kind, g.done, g.missions.length, g.focus.id])),
    [['c1', 'First', 'review', 2, 2, 'a'], ['c2', 'Second', 'blocked', 0, 2, 'y'], ['c3', 'c3', 'ready', 0, 1, 'r']]);
  assert.deepEqual(plain(campaignGroups([m('l', [], { campaign: 'c', status: 'running' })]).map((g) => g.kind)), ['running']);
});

test('board entries without title, status or a list of dependencies read as empty', () => {
  assert.deepEqual(plain(boardEntry({ id: 'q', deps: 'nope' })), { id: 'q', title: '', status: '', deps: [], agent: '', campaign: '',
    campaign_title: '' });
  assert.deepEqual(plain(boardEntry({ id: 'q', deps: ['q', 7, 'p', 'p'] }).deps), ['p']);
});
