// Conditions, hit counts and logpoints, evaluated by probexdap at the
// hardware breakpoint; restart and the loaded sources. Driven by the DAP
// client test support against the staged adapter and the virtual probe
// running tests/c_programs/calls.c.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const h = require('./harness.js');

const CALLS_C = () => h.hostPath(path.join(h.SOURCES, 'calls.c'));
const LINE = {
  middleFirst: 40, // unsigned int r = factorial(x);
  mainCall: 51,  // unsigned int value = middle(i + 1);   (i = 0..3: hit n has i = n - 1)
  mainStore: 52, // history[i] = value;
  after: 56,     // unsigned char spare = ticks;   (after the loop)
};

const session = h.session;

// Launch with these breakpoints of calls.c (objects as the client sends
// them), configurationDone; the breakpoint response and the first stop.
async function launch(dc, breakpoints, args = h.launchArgs('calls')) {
  await dc.initializeRequest();
  const launched = dc.launchRequest(args);
  await dc.waitForEvent('initialized', h.TIMEOUT * 2);
  await launched;
  const bps = await dc.setBreakpointsRequest({ source: { path: CALLS_C() }, breakpoints });
  const stopped = dc.waitForEvent('stopped', h.TIMEOUT);
  await dc.configurationDoneRequest();
  return { bps: bps.body.breakpoints, stopped: await stopped };
}

async function continueTo(dc) {
  const stopped = dc.waitForEvent('stopped', h.TIMEOUT);
  await dc.continueRequest({ threadId: 1 });
  return stopped;
}

async function value(dc, expression) {
  const frames = await h.stack(dc);
  return (await dc.evaluateRequest({ expression, frameId: frames[0].id, context: 'watch' })).body.result;
}

// The leading number of a shown value ("3" of "3 '\x03'").
const number = (text) => Number(/^-?\d+/.exec(text)[0]);

function outputs(dc, category) {
  const seen = [];
  dc.on('output', (e) => {
    if (e.body.category === category) seen.push(e.body);
  });
  return seen;
}

test('a logpoint prints at every hit with its expressions and never stops', async (t) => {
  await session(t, async (dc) => {
    const logged = outputs(dc, 'console');
    const { bps, stopped } = await launch(dc, [
      { line: LINE.mainCall, logMessage: 'pass {i}: {{value}}' },
      { line: LINE.after },
    ]);
    assert.ok(bps.every((b) => b.verified), JSON.stringify(bps));
    assert.equal(stopped.body.reason, 'breakpoint');
    assert.deepEqual(stopped.body.hitBreakpointIds, [bps[1].id]);
    assert.equal((await h.stack(dc))[0].line, LINE.after);
    const lines = logged.filter((o) => o.output.startsWith('pass '));
    assert.deepEqual(lines.map((o) => o.output.replace(/ '[^']*'/g, '')),
                     ['pass 0: {value}\n', 'pass 1: {value}\n', 'pass 2: {value}\n', 'pass 3: {value}\n']);
    assert.ok(lines.every((o) => o.line === LINE.mainCall && /calls\.c$/.test(o.source.path)));
  });
});

test('hit conditions count the hits and stop where they hold', async (t) => {
  const cases = [
    { hitCondition: '% 2', stops: [1, 3] },
    { hitCondition: '>= 3', stops: [2, 3] },
    { hitCondition: '3', stops: [2] },
  ];
  for (const c of cases) {
    await t.test(c.hitCondition, async (t) => {
      await session(t, async (dc) => {
        let { bps, stopped } = await launch(dc, [{ line: LINE.mainCall, hitCondition: c.hitCondition },
                                                  { line: LINE.after }]);
        const seen = [];
        while (stopped.body.hitBreakpointIds[0] === bps[0].id) {
          seen.push(number(await value(dc, 'i')));
          stopped = await continueTo(dc);
        }
        assert.deepEqual(seen, c.stops);
        assert.equal((await h.stack(dc))[0].line, LINE.after);
      });
    });
  }
});

test('a breakpoint that does not stop lets a step over its call end as a step', async (t) => {
  await session(t, async (dc) => {
    const { bps } = await launch(dc, [{ line: LINE.mainCall }, { line: LINE.middleFirst, hitCondition: '100' }]);
    const stopped = await h.stepAndWait(dc, 'next');
    assert.equal(stopped.body.reason, 'step');
    assert.equal((await h.stack(dc))[0].line, LINE.mainStore);
    assert.ok(bps[1].verified);
  });
});

test('conditions are C expressions evaluated at the stop', async (t) => {
  await session(t, async (dc) => {
    const important = outputs(dc, 'important');
    let { bps, stopped } = await launch(dc, [
      { line: LINE.mainCall, condition: 'i == 2 && ticks >= 0' },
      { line: LINE.after, condition: 'ticks < 0' }, // never true: unsigned
    ]);
    assert.deepEqual(stopped.body.hitBreakpointIds, [bps[0].id]);
    assert.equal(number(await value(dc, 'i')), 2);
    // The breakpoint after the loop never holds; pause ends the run.
    const paused = dc.waitForEvent('stopped', h.TIMEOUT);
    await dc.continueRequest({ threadId: 1 });
    await new Promise((r) => setTimeout(r, 1500));
    await dc.pauseRequest({ threadId: 1 });
    assert.equal((await paused).body.reason, 'pause');
    // A condition that cannot be evaluated stops and says why.
    bps = (await dc.setBreakpointsRequest({ source: { path: CALLS_C() },
      breakpoints: [{ line: LINE.mainCall, condition: 'nosuch > 1' }] })).body.breakpoints;
    await dc.send('restart', {});
    stopped = await dc.waitForEvent('stopped', h.TIMEOUT);
    assert.deepEqual(stopped.body.hitBreakpointIds, [bps[0].id]);
    const said = important.find((o) => o.output.includes('nosuch'));
    assert.ok(said, JSON.stringify(important));
    assert.match(said.output, new RegExp(`breakpoint ${bps[0].id}: condition nosuch > 1: .*nosuch`));
  });
});

test('malformed hit conditions and log messages leave the breakpoint unset with the reason', async (t) => {
  await session(t, async (dc) => {
    const { bps } = await launch(dc, [
      { line: LINE.middleFirst, hitCondition: 'often' },
      { line: LINE.mainStore, logMessage: 'value {value' },
      { line: LINE.after },
    ]);
    assert.equal(bps[0].verified, false);
    assert.match(bps[0].message, /hit condition "often" not understood/);
    assert.equal(bps[1].verified, false);
    assert.match(bps[1].message, /not closed/);
    assert.equal(bps[2].verified, true);
  });
});

test('restart resets an unchanged program and downloads a changed one, keeping the breakpoints', async (t) => {
  await session(t, async (dc) => {
    const consoleLines = outputs(dc, 'console');
    const { bps, stopped } = await launch(dc, [{ line: LINE.mainCall, hitCondition: '2' }]);
    assert.deepEqual(stopped.body.hitBreakpointIds, [bps[0].id]);
    assert.equal(number(await value(dc, 'i')), 1);
    // The same program: a reset, the hit count from 0 again.
    await dc.send('restart', {});
    let again = await dc.waitForEvent('stopped', h.TIMEOUT);
    assert.deepEqual(again.body.hitBreakpointIds, [bps[0].id]);
    assert.equal(number(await value(dc, 'i')), 1);
    assert.ok(consoleLines.some((o) => o.output === 'restarted: the target was reset\n'));
    // Another program: downloaded, its debug information read, the
    // breakpoints placed again under their numbers (calls.c has no lines in it).
    const changed = [];
    dc.on('breakpoint', (e) => changed.push(e.body));
    await dc.send('restart', { arguments: h.launchArgs('busy', { stopOnEntry: true }) });
    again = await dc.waitForEvent('stopped', h.TIMEOUT);
    assert.equal(again.body.reason, 'entry');
    assert.ok(consoleLines.some((o) => o.output === 'restarted: the changed program was downloaded\n'));
    const frames = await h.stack(dc);
    assert.equal(frames[0].name, 'main');
    assert.match(frames[0].source.path, /busy\.c$/);
    assert.deepEqual(changed.map((c) => [c.reason, c.breakpoint.id, c.breakpoint.verified]),
                     [['changed', bps[0].id, false]]);
    const sources = (await dc.send('loadedSources', {})).body.sources;
    assert.deepEqual(sources.map((s) => s.name), ['busy.c']);
  });
});

test('loadedSources lists the C files of the program with their paths', async (t) => {
  await session(t, async (dc) => {
    await launch(dc, [{ line: LINE.after }]);
    const sources = (await dc.send('loadedSources', {})).body.sources;
    assert.deepEqual(sources.map((s) => [s.name, s.path]), [['calls.c', CALLS_C()]]);
  });
});
