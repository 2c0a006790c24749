-- The database of the SQLite examples:  sqlite3 data/shop.db < data/shop.sql
create table orders (
  id       integer primary key,
  customer integer not null,
  day      text    not null,
  amount   numeric not null,
  qty      integer not null,
  status   text    not null,
  country  text    not null
);
