#!/usr/bin/env node
// A short debug session of an SDCC program on the virtual probe, in a
// terminal: starts probexsim with a fresh chip and probexdap, downloads the
// program, stops at a breakpoint twice, shows the stack and the variables,
// steps a few lines, and ends both. What an editor does over the Debug
// Adapter Protocol, without the editor; plain node, nothing to install.
//
//   node debug-session.js [--mcu KYRAM1] [--break FUNCTION|FILE:LINE] [--steps N]
//                         [--sources DIR] PROGRAM.ihx
//
// probexsim and probexdap are taken from PROBEX_STAGE when it is set, else
// from the source tree's stage/native when this sample sits in it, else
// from PATH (the Debian package's /usr/bin).
'use strict';
const cp = require('child_process');
const fs = require('fs');
const path = require('path');

const TIMEOUT_MS = 30000;

function usage(why) {
  process.stderr.write(`debug-session: ${why}\nusage: node debug-session.js [--mcu MODEL] ` +
                       '[--break FUNCTION|FILE:LINE] [--steps N] [--sources DIR] PROGRAM.ihx\n');
  process.exit(2);
}

function parseArguments(argv) {
  const options = { mcu: 'KYRAM1', break: 'toggle', steps: 3, sources: __dirname, program: '' };
  for (let i = 0; i < argv.length; ++i) {
    const name = argv[i];
    if (['--mcu', '--break', '--steps', '--sources'].includes(name)) {
      if (i + 1 >= argv.length) usage(`${name} needs a value`);
      options[name.slice(2)] = argv[++i];
    } else if (name.startsWith('-')) {
      usage(`unknown option ${name}`);
    } else if (!options.program) {
      options.program = path.resolve(name);
    } else {
      usage(`one program only (${name})`);
    }
  }
  if (!options.program) usage('no program');
  options.steps = Number(options.steps);
  if (!Number.isInteger(options.steps) || options.steps < 0) usage('--steps needs a whole number');
  return options;
}

function findProgram(name) {
  const file = name + (process.platform === 'win32' ? '.exe' : '');
  const stages = [process.env.PROBEX_STAGE, path.join(__dirname, '..', '..', 'stage', 'native')];
  for (const dir of stages) {
    if (dir && fs.existsSync(path.join(dir, file))) return path.join(dir, file);
  }
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    if (dir && fs.existsSync(path.join(dir, file))) return path.join(dir, file);
  }
  throw new Error(`${file} not found: set PROBEX_STAGE to the staged tree, or install the Probex package`);
}

// Resolves once `text` appears in what the child wrote, or rejects when it
// ends first.
function waitForText(child, text) {
  return new Promise((resolve, reject) => {
    let seen = '';
    const timer = setTimeout(() => reject(new Error(`no "${text}" from the probe: ${seen}`)),
                             TIMEOUT_MS);
    const look = (data) => {
      seen += data;
      if (seen.includes(text)) {
        clearTimeout(timer);
        resolve(seen);
      }
    };
    child.stdout.on('data', look);
    child.stderr.on('data', look);
    child.on('exit', (code) => reject(new Error(`probexsim ended (${code}): ${seen}`)));
  });
}

// The client side of the Debug Adapter Protocol over the adapter's pipes.
class DapClient {
  constructor(child) {
    this.child = child;
    this.seq = 1;
    this.pending = new Map();
    this.waiters = [];
    this.events = [];
    this.buffer = Buffer.alloc(0);
    child.stdout.on('data', (data) => this.receive(data));
    child.on('exit', (code) => {
      const error = new Error(`probexdap ended (${code})`);
      for (const { reject } of this.pending.values()) reject(error);
      for (const { reject } of this.waiters) reject(error);
    });
  }

  receive(data) {
    this.buffer = Buffer.concat([this.buffer, data]);
    for (;;) {
      const end = this.buffer.indexOf('\r\n\r\n');
      if (end < 0) return;
      const header = this.buffer.subarray(0, end).toString('ascii');
      const length = Number((/Content-Length:\s*(\d+)/i.exec(header) || [])[1]);
      if (this.buffer.length < end + 4 + length) return;
      const message = JSON.parse(this.buffer.subarray(end + 4, end + 4 + length).toString('utf8'));
      this.buffer = this.buffer.subarray(end + 4 + length);
      this.dispatch(message);
    }
  }

  dispatch(message) {
    if (message.type === 'response') {
      const waiting = this.pending.get(message.request_seq);
      if (!waiting) return;
      this.pending.delete(message.request_seq);
      if (message.success) waiting.resolve(message);
      else waiting.reject(new Error(`${message.command}: ${message.message}`));
    } else if (message.type === 'event') {
      // The driver's own chatter stays out; what the adapter calls important is shown.
      if (message.event === 'output' && message.body.category === 'important')
        process.stdout.write(`probexdap: ${message.body.output}`);
      const at = this.waiters.findIndex((w) => w.event === message.event);
      if (at >= 0) this.waiters.splice(at, 1)[0].resolve(message);
      else this.events.push(message);
    }
  }

  request(command, args = {}) {
    const seq = this.seq++;
    const body = Buffer.from(JSON.stringify({ seq, type: 'request', command, arguments: args }));
    this.child.stdin.write(`Content-Length: ${body.length}\r\n\r\n`);
    this.child.stdin.write(body);
    return this.withTimeout(new Promise((resolve, reject) => this.pending.set(seq, { resolve, reject })),
                            command);
  }

  event(name) {
    const at = this.events.findIndex((e) => e.event === name);
    if (at >= 0) return Promise.resolve(this.events.splice(at, 1)[0]);
    return this.withTimeout(new Promise((resolve, reject) => this.waiters.push({ event: name, resolve, reject })),
                            `the ${name} event`);
  }

  withTimeout(promise, what) {
    let timer;
    const timeout = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`no answer to ${what}`)), TIMEOUT_MS);
    });
    return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
  }
}

async function showStop(dap, stopped) {
  const frames = (await dap.request('stackTrace', { threadId: 1 })).body.stackFrames;
  const top = frames[0];
  const file = top.source ? path.basename(top.source.path || top.source.name || '') : '?';
  console.log(`stopped (${stopped.body.reason}) in ${top.name} at ${file}:${top.line}`);
  console.log(`  stack: ${frames.map((f) => `${f.name}:${f.line}`).join(' < ')}`);
  const scopes = (await dap.request('scopes', { frameId: top.id })).body.scopes;
  for (const scope of scopes.filter((s) => s.name !== 'Registers')) {
    const vars = (await dap.request('variables', { variablesReference: scope.variablesReference })).body.variables;
    const text = vars.map((v) => `${v.name} = ${v.value}`).join(', ');
    console.log(`  ${scope.name}: ${text || '(none)'}`);
  }
  return frames;
}

async function stopAfter(dap, command) {
  const stopped = dap.event('stopped');
  await dap.request(command, { threadId: 1 });
  return showStop(dap, await stopped);
}

async function session(options) {
  const work = path.dirname(options.program);
  const tag = `blinky-${process.pid}`;
  const endpoint = process.platform === 'win32' ? `\\\\.\\pipe\\probex-${tag}-vid_1d7f&pid_0002`
                                                : `/tmp/probex/${tag}-vid_1d7f&pid_0002`;
  // --stdin-control: the probe ends with this script, however it ends.
  const probe = cp.spawn(findProgram('probexsim'),
                         ['--mcu', options.mcu, '--endpoint', endpoint, '--stdin-control', '--strict'],
                         { stdio: ['pipe', 'pipe', 'pipe'] });
  const probeEnded = new Promise((resolve) => probe.on('exit', (code) => resolve(code)));
  let adapter;
  try {
    await waitForText(probe, 'probexsim: ready at');
    console.log(`virtual probe: ${options.mcu} at ${endpoint}`);
    // The driver keeps its settings below the current folder: the build's.
    adapter = cp.spawn(findProgram('probexdap'), ['--stdio'],
                       { cwd: work, env: { ...process.env, PROBEX_VIRTUAL: endpoint },
                         stdio: ['pipe', 'pipe', 'inherit'] });
    const dap = new DapClient(adapter);
    await dap.request('initialize', { adapterID: 'probex', clientID: 'debug-session',
                                      linesStartAt1: true, columnsStartAt1: true, pathFormat: 'path' });
    const launched = dap.request('launch', { program: options.program, mcu: options.mcu,
                                             sourceDirs: [path.resolve(options.sources)] });
    await dap.event('initialized');
    await launched;
    console.log(`downloaded ${path.basename(options.program)}`);
    const line = /^(.*):(\d+)$/.exec(options.break);
    const set = line
      ? await dap.request('setBreakpoints', { source: { path: path.resolve(options.sources, line[1]) },
                                              breakpoints: [{ line: Number(line[2]) }] })
      : await dap.request('setFunctionBreakpoints', { breakpoints: [{ name: options.break }] });
    const bp = set.body.breakpoints[0];
    if (!bp || !bp.verified) throw new Error(`no breakpoint at ${options.break}: ${bp && bp.message}`);
    console.log(`breakpoint at ${options.break} (line ${bp.line})`);
    const first = dap.event('stopped');
    await dap.request('configurationDone');
    await showStop(dap, await first);
    await stopAfter(dap, 'continue');
    for (let i = 0; i < options.steps; ++i) await stopAfter(dap, 'next');
    await dap.request('disconnect', { terminateDebuggee: false });
  } finally {
    if (adapter && adapter.exitCode === null) {
      adapter.stdin.end();
      const timer = setTimeout(() => adapter.kill(), 5000);
      await new Promise((resolve) => adapter.on('exit', resolve));
      clearTimeout(timer);
    }
    probe.stdin.end('quit\n');
    const timer = setTimeout(() => probe.kill(), 10000);
    const code = await probeEnded;
    clearTimeout(timer);
    if (code !== 0) {
      console.error(`probexsim ended with status ${code} (3: the protocol was broken)`);
      process.exitCode = 1;
    }
  }
}

session(parseArguments(process.argv.slice(2))).then(
    () => console.log('session ended'),
    (error) => {
      console.error(`debug-session: ${error.message}`);
      process.exitCode = 1;
    });
