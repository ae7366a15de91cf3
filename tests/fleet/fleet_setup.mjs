// What the fleet's checks share (check_fleet.mjs, check_fleet_history.mjs): their command line, DuckDB
// from the pinned npm packages, the SQL blocks of docs/fleet.md by name, and a seeded random source for
// the synthetic fleets they build.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

// METRICS_COMPARE DOCS_FLEET_MD FIXTURES_DIR NPM_DIR SCRATCH_DIR, each made absolute, and DuckDB's
// instance class; a wrong command line or a missing package ends the check with a message.
export function fleetCheckArguments(script) {
  if (process.argv.length !== 7) {
    console.error(`usage: node ${script} METRICS_COMPARE DOCS_FLEET_MD FIXTURES_DIR NPM_DIR SCRATCH_DIR`);
    process.exit(2);
  }
  const [compareProgram, docsPage, fixtures, npmDir, scratch] = process.argv.slice(2).map((p) => path.resolve(p));
  const require = createRequire(path.join(npmDir, 'package.json'));
  try {
    const { DuckDBInstance } = require('@duckdb/node-api');
    return { compareProgram, docsPage, fixtures, npmDir, scratch, DuckDBInstance };
  } catch (error) {
    console.error(`@duckdb/node-api is not installed in ${npmDir}/node_modules: run scripts/install-deps (${error.message})`);
    process.exit(1);
  }
}

// The SQL block of docs/fleet.md that starts "-- NAME:", exactly as the page prints it; one and only one.
export function fleetSql(docsPage) {
  const page = fs.readFileSync(docsPage, 'utf8');
  const blocks = [...page.matchAll(/```sql\n([\s\S]*?)```/g)].map((m) => m[1]);
  const block = (name) => {
    const found = blocks.filter((b) => b.startsWith(`-- ${name}:`));
    if (found.length !== 1) throw new Error(`docs/fleet.md has ${found.length} SQL blocks starting "-- ${name}:"`);
    return found[0];
  };
  return { page, block };
}

// mulberry32 from `seed`: the same fleet on every run. spread(sigma) is a log-normal factor around 1,
// exp(sigma * a standard normal draw), by Box-Muller.
export function seededRandom(seed) {
  let state = seed;
  const random = () => {
    state = (state + 0x6d2b79f5) | 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const spread = (sigma) => Math.exp(sigma * Math.sqrt(-2 * Math.log(1 - random())) * Math.cos(2 * Math.PI * random()));
  return { random, spread };
}
