// docs/fleet.md's load and queries 5, 6, 7 and 9 on an export's tables in DuckDB, each timed; query 6's
// rows are counted in the engine rather than brought into this process. A benchmark's helper: prints figures.
//   node history_fleet_sql.mjs NPM_DIR DOCS_FLEET_MD TABLES_DIR
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const [npmDir, docsPage, tables] = process.argv.slice(2).map((p) => path.resolve(p));
const { DuckDBInstance } = createRequire(path.join(npmDir, 'package.json'))('@duckdb/node-api');
const page = fs.readFileSync(docsPage, 'utf8');
const blocks = [...page.matchAll(/```sql\n([\s\S]*?)```/g)].map((m) => m[1]);
const block = (name) => blocks.find((b) => b.startsWith(`-- ${name}:`));
process.chdir(tables);
const instance = await DuckDBInstance.create(':memory:');
const connection = await instance.connect();
const timed = async (what, sql) => {
  const started = process.hrtime.bigint();
  const reader = await connection.runAndReadAll(sql);
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  const rows = reader.getRowObjectsJS();
  console.log(`  ${what}: ${seconds.toFixed(1)} s, ${rows.length === 1 && 'n' in rows[0] ? Number(rows[0].n) : rows.length} rows`);
};
await connection.run(block('Load'));
await timed('run_metrics rows', 'SELECT count(*) AS n FROM run_metrics');
for (const n of [5, 6, 7, 9]) {
  const sql = block(`Query ${n}`).replace(/;\s*$/, '');
  await timed(`query ${n}`, n === 6 ? `SELECT count(*) AS n FROM (${sql})` : sql);
}
