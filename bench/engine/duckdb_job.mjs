// Runs one benchmark job in DuckDB: node duckdb_job.mjs JOB DATA_DIR OUT THREADS
import { DuckDBInstance } from '@duckdb/node-api';

const [job, data, out, threads] = process.argv.slice(2);
const queries = {
  filter: `SELECT id, customer, amount * 2 AS total, status FROM read_csv('${data}/orders.csv', header=true) WHERE amount > 50000`,
  group: `SELECT status, region, count(*) AS n, sum(amount) AS total FROM read_csv('${data}/orders.csv', header=true) GROUP BY status, region`,
  join: `SELECT o.id, c.name, c.city FROM read_csv('${data}/orders.csv', header=true) o JOIN read_csv('${data}/customers.csv', header=true) c ON o.customer = c.customer_id`,
};
const instance = await DuckDBInstance.create(':memory:', { threads: String(threads) });
const con = await instance.connect();
await con.run(`COPY (${queries[job]}) TO '${out}' (HEADER, DELIMITER ',')`);
