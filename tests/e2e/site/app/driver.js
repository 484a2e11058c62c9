// A page that the test drives step by step: it listens for the events named
// in <body data-listen>, reports each one, then takes its steps from the
// controls "<page>-1", "<page>-2", ... and reports each outcome.
//   {kind: "call", name, args, wait, upload}
//                                     a command; wait: false goes on at once
//                                     and reports when the call settles; raw
//                                     bytes go to /upload?name=<upload>; the
//                                     report's ms is how long the call took
//   {kind: "click", href, download}   a link clicked, with a download
//                                     attribute when `download` is given
(async () => {
  const t = zvTest;
  const page = document.body.dataset.page;
  let events = 0;
  for (const name of (document.body.dataset.listen || "").split(" ").filter(Boolean)) {
    await __ZV__.event.listen(name, (e) => {
      events += 1;
      t.report({ page, step: "event", n: events, event: e.event, payload: e.payload,
                 text: JSON.stringify(e.payload) });
    });
  }
  await t.report({ page, step: "ready", origin: location.origin });
  for (let i = 1; ; i++) {
    const action = await t.control(page + "-" + i);
    if (action.kind === "click") {
      const a = document.createElement("a");
      a.href = action.href;
      if (action.download !== undefined) a.download = action.download;
      document.body.appendChild(a);
      a.click();
      await t.report({ page, step: i, clicked: true });
      continue;
    }
    const done = (async () => {
      const started = performance.now();
      let outcome;
      try {
        const value = await __ZV__.core.invoke(action.name, action.args);
        if (action.upload !== undefined && value instanceof Uint8Array) {
          const sent = await fetch("/upload?name=" + encodeURIComponent(action.upload),
                                   { method: "POST", body: value });
          outcome = { bytes: value.length, sent: sent.status };
        } else {
          outcome = await t.outcome(Promise.resolve(value));
        }
      } catch (e) {
        outcome = await t.outcome(Promise.reject(e));
      }
      await t.report({ page, step: i, outcome, ms: performance.now() - started,
                       text: "ok" in outcome ? JSON.stringify(outcome.ok) : undefined });
    })();
    if (action.wait !== false) await done;
  }
})();
