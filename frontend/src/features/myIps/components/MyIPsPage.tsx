import PlaceholderPage from "../../../components/PlaceholderPage";

// Still to come: the title only.
export default function MyIPsPage() {
  return <PlaceholderPage titleKey="myIps.title" />;
}
