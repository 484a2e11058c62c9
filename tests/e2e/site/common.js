// Shared by the test pages: report results to the site, poll it for steps,
// and run one call into a plain record of its outcome.
window.zvTest = {
  async report(data) {
    // Sent again when the engine dropped it (see control); a test takes the
    // first report that matches.
    for (let i = 0; ; i++) {
      try {
        return await fetch("/report", { method: "POST", body: JSON.stringify(data) });
      } catch (e) {
        if (i === 20) throw e;
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    }
  },
  async control(name) {
    for (let i = 0; i < 60; i++) {
      let value = null;
      try {
        const r = await fetch("/control?name=" + encodeURIComponent(name) + "&wait=2");
        value = await r.json();
      } catch (e) {
        // The engine drops the page's loads when a navigation turns into a
        // download; ask again.
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      if (value !== null) return value;
    }
    throw new Error("no control " + name);
  },
  async outcome(promise) {
    try {
      const value = await promise;
      if (value instanceof Uint8Array) {
        let sum = 0;
        for (const b of value) sum = (sum + b) % 65536;
        return { bytes: value.length, first: Array.from(value.slice(0, 4)), sum };
      }
      return { ok: value === undefined ? null : value };
    } catch (e) {
      return { err: typeof e === "string" ? e : "not a string: " + String(e) };
    }
  },
  sleep(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
  },
};
