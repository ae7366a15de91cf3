// Loads the tables metrics-compare export wrote into DuckDB (@duckdb/node-api from npm/) with the Load
// block of docs/fleet.md as the page prints it, and prints every row of the three tables as one JSON
// document on standard output: {"runs": [...], "cycles": [...], "agents": [...]}. A table DuckDB
// refuses to load makes it fail with DuckDB's message.
//
//   node load_tables.mjs NPM_DIR DOCS_FLEET_MD TABLES_DIR
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const [npmDir, docsPage, tables] = process.argv.slice(2).map((p) => path.resolve(p));
const { DuckDBInstance } = createRequire(path.join(npmDir, 'package.json'))('@duckdb/node-api');
const load = [...fs.readFileSync(docsPage, 'utf8').matchAll(/```sql\n([\s\S]*?)```/g)]
  .map((m) => m[1]).filter((b) => b.startsWith('-- Load:'));
if (load.length !== 1) throw new Error(`docs/fleet.md has ${load.length} Load blocks`);

process.chdir(tables);  // the page's SQL names the files as the export wrote them, in its folder
const instance = await DuckDBInstance.create(':memory:');
const connection = await instance.connect();
await connection.run(load[0]);
const all = {};
for (const table of ['runs', 'cycles', 'agents']) {
  const rows = (await connection.runAndReadAll(`SELECT * FROM ${table}`)).getRowObjectsJS();
  all[table] = rows.map((row) => Object.fromEntries(Object.entries(row).map(
    ([name, value]) => [name, typeof value === 'bigint' ? Number(value) : value instanceof Date ? value.toISOString() : value])));
}
connection.closeSync?.();
process.stdout.write(JSON.stringify(all));
